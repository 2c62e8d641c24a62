// Videos from the command line: --video and its help line, the -v summary
// that counts videos apart, warnings on stderr with exit status 0, and the
// original of a video placed beside the pages like a photo's (--output).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "fixtures/image_writers.h"
#include "fixtures/tree_writer.h"
#include "fixtures/video_writer.h"
#include "imagein/video.h"

namespace {

// Substring test behind every summary and warning check below; an empty part always counts as
// found.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test starts from a folder p holding a whole clip, cut.mp4 (the clip's first third) and a
// 200x150 JPEG, so every run sees two videos and one photo.
class CliVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this encoder the fixture clip cannot be written, so the test is skipped instead of
    // failing in SetUp.
    if (!TestVideoEncoderPresent("libx264")) GTEST_SKIP() << "no H.264 encoder here";
    std::string error;
    ASSERT_TRUE(MakeDirs(dir_.Join("p")));
    ASSERT_TRUE(WriteTestVideo(dir_.Join("p/clip.mp4"), TTestVideoSpec{}, &error)) << error;
    const std::string whole = ReadFileBytes(dir_.Join("p/clip.mp4"));
    // Taking size / 3 bytes, say 30000 of 90000, leaves a clip cut short; the mode tests expect
    // stderr to name "cut.mp4: " for it.
    ASSERT_TRUE(WriteFileBytes(dir_.Join("p/cut.mp4"), whole.substr(0, whole.size() / 3)));
    ASSERT_TRUE(WriteTestJpeg(dir_.Join("p/photo.jpg"), 200, 150));
  }

  // Builds "index --style=modern -v <extra...> p" and runs it in the scratch folder, so "p" is
  // relative to it. The extra options come before the folder, and -v asks for the summary lines
  // the tests match.
  TCliResult Index(std::vector<std::string> extra) {
    std::vector<std::string> args = {"index", "--style=modern", "-v"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("p");
    return RunCli(args, dir_.path());
  }

  TScratchDir dir_{"vc-cli-video"};
};

TEST_F(CliVideoTest, EachModeCountsAndWarnsAndEndsWithStatusZero) {
  struct TCase {
    const char* option;
    const char* summary;
    const char* warning;
  };
  const TCase cases[] = {
      {"--video=link", "videos 2, transcoded 0", "cut.mp4: "},
      {"--video=transcode", "videos 2, transcoded 0", "cut.mp4: "},  // H.264 in MP4 plays as it is
      {"--video=off", "decoded 0, reused 1\nTime: ", "left out in p: 2 files: 2 videos (--video=off)"},  // no video line
  };
  // The cases run in order over the same folder, so later runs find work done by earlier ones.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.option);
    const TCliResult run = Index({c.option});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The --video=off summary ends at "Time: ", right after the reuse counts, which checks that no
    // videos line comes between them.
    EXPECT_TRUE(Contains(run.out, c.summary)) << run.out;
    // The warnings go to stderr while the exit status stays 0, so the run counts as a success.
    EXPECT_TRUE(Contains(run.err, c.warning)) << run.err;
  }
}

TEST_F(CliVideoTest, AnUnknownModeIsRefusedAndTheHelpNamesTheDefault) {
  // This is the first run in the fixture, so the absent vellumcast.html shows that the refused run
  // wrote no page at all.
  const TCliResult bad = Index({"--video=convert"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(Contains(bad.err, "link|transcode|off")) << bad.err;
  EXPECT_FALSE(FileExists(dir_.Join("p/vellumcast.html")));
  const TCliResult help = RunCli({"index", "--help"}, dir_.path());
  EXPECT_EQ(help.exit_code, 0);
  const size_t line = help.out.find("--video=link|transcode|off");
  ASSERT_NE(line, std::string::npos) << help.out;
  // Takes the help text from the --video line up to the next option line, so wrapped continuation
  // lines are included. If no option follows, find returns npos and substr runs to the end.
  const std::string rest = help.out.substr(line, help.out.find("\n  --", line + 1) - line);
  EXPECT_TRUE(Contains(rest, "[transcode]")) << rest;
}

TEST_F(CliVideoTest, AnOutputFolderGetsTheVideoOriginalAsItGetsThePhotos) {
  // With --images=copy the photo is copied into site, and the video original is expected there
  // byte for byte like it.
  const TCliResult run = Index({"--output=site", "--images=copy"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir_.Join("site/clip.mp4")), ReadFileBytes(dir_.Join("p/clip.mp4")));
  EXPECT_TRUE(FileExists(dir_.Join("site/photo.jpg")));
  EXPECT_TRUE(Contains(ReadFileBytes(dir_.Join("site/vellumcast.html")), "class=\"vc-video\""));
}

// The web copy's long side follows --video-max-side; the copy is reused while
// the cap stays and made again when it changes. Out-of-range caps are refused.
TEST_F(CliVideoTest, TheWebCopysSizeFollowsItsSettingAndARunReusesItWhileItStays) {
  TTestVideoSpec spec;
  spec.muxer = "mov";
  // This third video makes "videos 3", and because it needs a web copy the transcoded count can
  // move.
  spec.video_encoder = "mpeg4";  // browsers do not play MPEG-4 Part 2: a web copy is made
  spec.width = 320;
  spec.height = 240;
  std::string error;
  ASSERT_TRUE(WriteTestVideo(dir_.Join("p/old.mov"), spec, &error)) << error;
  // Scans p/quarto_tn for the first name longer than 8 characters that ends in "-web.mp4" and
  // reads its frame size. It returns false when there is no such file or ReadVideoFacts fails.
  const auto web_copy_size = [&](int32_t* width, int32_t* height) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Join("p/quarto_tn"))) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 8 && name.compare(name.size() - 8, 8, "-web.mp4") == 0) {
        TVideoFacts facts;
        if (ReadVideoFacts(entry.path().c_str(), &facts) != 0) return false;
        *width = facts.width;
        *height = facts.height;
        return true;
      }
    }
    return false;
  };
  struct TStep {
    const char* cap;
    const char* summary;
    int32_t width, height;
  };
  // The 320x240 clip keeps its 4:3 shape: a cap of 160 gives 160x240*160/320 = 160x120, and a cap
  // of 200 gives 200x150. A cap above 320 still rebuilds the copy but leaves it at 320x240, and
  // repeating a cap transcodes nothing.
  const TStep steps[] = {
      {"--video-max-side=160", "videos 3, transcoded 1", 160, 120},
      {"--video-max-side=160", "videos 3, transcoded 0", 160, 120},  // unchanged: reused
      {"--video-max-side=200", "videos 3, transcoded 1", 200, 150},
      {"--video-max-side=4000", "videos 3, transcoded 1", 320, 240},  // a smaller clip keeps its size
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.cap);
    const TCliResult run = Index({step.cap});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, step.summary)) << run.out;
    int32_t width = 0, height = 0;
    // ASSERT rather than EXPECT, since without a web copy the size checks below would compare
    // zeros.
    ASSERT_TRUE(web_copy_size(&width, &height));
    EXPECT_EQ(width, step.width);
    EXPECT_EQ(height, step.height);
  }

  // One value just outside each end of the 16..8192 cap, the lower end of the time limit, and a
  // non-number, which gets its own message instead of a range.
  const char* refused[][2] = {{"--video-max-side=15", "must be 16 to 8192"},
                              {"--video-max-side=8193", "must be 16 to 8192"},
                              {"--video-time-limit=0", "must be 1 to 86400"},
                              {"--video-time-limit=ten", "needs a whole number"}};
  for (const auto& [option, why] : refused) {
    SCOPED_TRACE(option);
    const TCliResult bad = Index({option});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(Contains(bad.err, why)) << bad.err;
  }
}

}  // namespace
