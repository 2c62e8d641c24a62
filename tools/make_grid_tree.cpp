// Writes a tree of photos of many shapes for the justified grid, each named
// after its size (NAME-WxH.jpg) so that a check knows the shape it must show:
//
//   FOLDER/                  mixed.jpg files of every shape
//     shapes/                portrait, landscape, square and panorama photos
//     tall/                  a portrait album (its card's cover is tall)
//     wide/                  a panorama album (its card's cover is wide)
//
// Usage: make-grid-tree FOLDER

#include <cstdio>
#include <string>

#include "fixtures/image_writers.h"
#include "fixtures/tree_writer.h"

namespace {

struct TShape {
  const char* folder;  // "" for the top folder
  const char* name;
  int32_t width;
  int32_t height;
};

constexpr TShape kShapes[] = {
    {"", "a-landscape", 900, 600},     {"", "b-portrait", 600, 900},     {"", "c-square", 700, 700},
    {"", "d-panorama", 2400, 600},     {"", "e-wide", 1600, 900},        {"", "f-tall", 400, 1000},
    {"", "g-landscape", 1000, 750},    {"", "h-portrait", 750, 1000},    {"", "i-panorama", 3000, 500},
    {"", "j-square", 500, 500},        {"", "k-landscape", 1200, 800},   {"shapes", "a-portrait", 600, 900},
    {"shapes", "b-landscape", 900, 600}, {"shapes", "c-square", 600, 600}, {"shapes", "d-panorama", 2000, 500},
    {"tall", "a-tall", 500, 1100},     {"tall", "b-portrait", 600, 800}, {"wide", "a-panorama", 2800, 700},
    {"wide", "b-landscape", 800, 600},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-grid-tree FOLDER\n");
    return 2;
  }
  const std::string root = argv[1];
  int seed = 0;
  for (const TShape& shape : kShapes) {
    std::string path = root + "/";
    if (shape.folder[0] != '\0') path += std::string(shape.folder) + "/";
    MakeDirs(path);
    path += std::string(shape.name) + "-" + std::to_string(shape.width) + "x" + std::to_string(shape.height) + ".jpg";
    if (!WriteTestJpeg(path, shape.width, shape.height, GradientPixels(seed++))) {
      std::fprintf(stderr, "make-grid-tree: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%s\n", root.c_str());
  return 0;
}
