// Screenshots of the modern viewer page for the docs: a landscape photo of
// the sample tree (travel/2023/harbour.jpg) with its info shown, on a
// 390 x 844 phone (viewer-phone.png) and a 1280 x 800 desktop
// (viewer-desktop.png).
//
// Usage:
//   node make_viewer_screenshots.mjs --cli=PATH --make-tree=PATH --work=DIR
// The pictures go to docs/screenshots/ of this checkout.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { kChromiumArgs, kChromiumPath, LoadBrowserPackages, ParseArguments, RunTool } from './check_kit.mjs';

const { chromium } = await LoadBrowserPackages('make_viewer_screenshots');
const kOut = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs', 'screenshots');
const kShots = [
  { file: 'viewer-phone.png', viewport: { width: 390, height: 844 }, touch: true },
  { file: 'viewer-desktop.png', viewport: { width: 1280, height: 800 }, touch: false },
];

const args = ParseArguments(process.argv.slice(2));
if (!args.work) throw new Error('--work=DIR is required');
fs.rmSync(args.work, { recursive: true, force: true });
const root = path.join(args.work, 'sample');
RunTool(args['make-tree'], [root], 'make-sample-tree');
RunTool(args.cli, ['index', '--style=modern', root], 'vellumcast-cli index');
const folder = path.join(root, 'travel', '2023');
const browser = await chromium.launch({ executablePath: kChromiumPath, args: kChromiumArgs });
try {
  const start = await browser.newPage();
  await start.goto(pathToFileURL(path.join(folder, 'vellumcast.html')).href);
  const viewer = await start.$eval('.vc-grid img[alt="harbour.jpg"]', (img) => img.closest('a').href);
  await start.close();
  for (const shot of kShots) {
    const context = await browser.newContext({ viewport: shot.viewport, hasTouch: shot.touch, isMobile: shot.touch,
      colorScheme: 'dark' });
    const page = await context.newPage();
    await page.goto(viewer);
    await page.waitForFunction(() => Array.from(document.images).every((img) => img.complete));
    // On the phone the info is below the photo: scrolled so both show.
    if (shot.touch) await page.evaluate(() => window.scrollTo(0, document.getElementById('vc-info').offsetTop - 420));
    await page.screenshot({ path: path.join(kOut, shot.file) });
    await context.close();
  }
} finally {
  await browser.close();
}
