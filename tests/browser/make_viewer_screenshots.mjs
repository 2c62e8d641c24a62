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
// Each picture under this many bytes.
const kMaxBytes = 300_000;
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
    await page.waitForFunction(() => Array.from(document.images).every((img) => img.complete || img.getClientRects().length === 0));
    const png = await page.screenshot();
    // Fewer colours (13 levels a channel, no dithering) keep the file small.
    const small = await page.evaluate(async (data) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      const pixels = g.getImageData(0, 0, canvas.width, canvas.height);
      for (let i = 0; i < pixels.data.length; i += 4) {
        for (let c = 0; c < 3; c += 1) pixels.data[i + c] = Math.min(255, Math.round(pixels.data[i + c] / 21) * 21);
      }
      g.putImageData(pixels, 0, 0);
      return canvas.toDataURL('image/png').split(',')[1];
    }, png.toString('base64'));
    fs.writeFileSync(path.join(kOut, shot.file), Buffer.from(small, 'base64'));
    await context.close();
    const bytes = fs.statSync(path.join(kOut, shot.file)).size;
    if (bytes >= kMaxBytes) console.error(`make_viewer_screenshots: ${shot.file} has ${bytes} bytes`);
  }
} finally {
  await browser.close();
}
