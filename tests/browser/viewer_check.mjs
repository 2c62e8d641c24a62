// The modern style's viewer page in headless Chromium, on the sample tree
// (make-sample-tree) made with --slideshow=1, as a person would use it on a
// 320 x 640 phone, a 390 x 844 touch phone and a 1280 x 800 desktop, light
// and dark: every control is there by its name, the photo fits, the info
// sits beside the photo on wide screens and below it on phones, the
// filmstrip shows on wide screens only, nothing scrolls sideways and
// axe-core finds no serious or critical violation. Then what the controls
// do: Next by key and by swipe, the slideshow going on by itself across
// pages and stopping on a key and at the last photo, full screen, zoom by
// keys, double-click, ctrl+wheel and pinch, the Download link (the original;
// the web copy with --download=web), Close back to the photo's cell, Copy
// link. Without JavaScript the photo and Previous/Next work and the
// script's controls stay hidden. html-validate on every viewer page.
//
// Usage:
//   node viewer_check.mjs --cli=PATH --make-tree=PATH [--work=DIR] [--keep]
//
// Exit status: 0 when every check passes, 1 on any failure, 2 on bad usage.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Check, kChromiumArgs, kChromiumPath, LoadBrowserPackages, ParseArguments, RunTool, Summary } from './check_kit.mjs';

const { chromium, axePath, HtmlValidate } = await LoadBrowserPackages('viewer_check', { htmlValidate: true });

const kTimeoutMs = 20_000;
const kViewports = [
  { name: 'phone 320', width: 320, height: 640, touch: false, wide: false },
  { name: 'touch 390', width: 390, height: 844, touch: true, wide: false },
  { name: 'desktop 1280', width: 1280, height: 800, touch: false, wide: true },
];
// A folder of five photos: bridge, harbour (2400 x 1600: it gets a web copy),
// map, old town, tram.
const kFolder = path.join('travel', '2023');
const kNeedsScript = ['Info', 'Slideshow', 'Full screen', 'Zoom', 'Copy link'];

function FileOfUrl(url) {
  const u = new URL(url);
  u.hash = '';
  return fileURLToPath(u);
}

// The viewer pages of the folder in order, from its folder page's cells.
async function ViewerPages(page, folder) {
  await page.goto(pathToFileURL(path.join(folder, 'vellumcast.html')).href);
  return page.$$eval('.vc-grid > li', (items) => items.map((li) => ({ id: li.id, href: li.querySelector('a').href })));
}

async function RunAxe(page, where) {
  await page.addScriptTag({ path: axePath });
  const result = await page.evaluate(async () => {
    // eslint-disable-next-line no-undef
    const r = await axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help }));
  });
  const bad = result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  Check(bad.length === 0, `axe on ${where}: ${bad.map((v) => `${v.id} (${v.impact}, ${v.nodes}): ${v.help}`).join('; ')}`);
}

async function ValidateHtml(folder) {
  const validator = new HtmlValidate({
    extends: ['html-validate:recommended'],
    rules: { 'no-trailing-whitespace': 'off', 'doctype-style': 'off', 'attribute-empty-style': 'off' },
  });
  for (const name of fs.readdirSync(folder).filter((f) => f.endsWith('.html'))) {
    const file = path.join(folder, name);
    const report = await validator.validateString(fs.readFileSync(file, 'utf8'), file);
    const messages = report.results.flatMap((r) => r.messages).map((m) => `${name}:${m.line}:${m.column} ${m.ruleId}: ${m.message}`);
    Check(report.valid, `html-validate: ${messages.join('\n  ')}`);
  }
}

// The scale of the photo's transform (1 when none).
function PhotoScale(page) {
  return page.$eval('.vc-stage img', (img) => {
    const t = getComputedStyle(img).transform;
    return t === 'none' ? 1 : new DOMMatrixReadOnly(t).a;
  });
}

function Swipe(page, fromX, toX) {
  return page.evaluate(([a, b]) => {
    const touchAt = (x) => new Touch({ identifier: 1, target: document.body, clientX: x, clientY: 400 });
    document.dispatchEvent(new TouchEvent('touchstart', { touches: [touchAt(a)], changedTouches: [touchAt(a)], bubbles: true }));
    document.dispatchEvent(new TouchEvent('touchend', { touches: [], changedTouches: [touchAt(b)], bubbles: true }));
  }, [fromX, toX]);
}

// Two fingers on the photo moving apart from `from` to `to` pixels.
function Pinch(page, from, to) {
  return page.evaluate(([a, b]) => {
    const stage = document.querySelector('.vc-stage');
    const r = stage.getBoundingClientRect();
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    const fingers = (gap) => [0, 1].map((i) => new Touch({ identifier: i + 1, target: stage,
      clientX: cx + (i ? gap / 2 : -gap / 2), clientY: cy }));
    stage.dispatchEvent(new TouchEvent('touchstart', { touches: fingers(a), changedTouches: fingers(a), bubbles: true }));
    stage.dispatchEvent(new TouchEvent('touchmove', { touches: fingers(b), changedTouches: fingers(b), bubbles: true, cancelable: true }));
    stage.dispatchEvent(new TouchEvent('touchend', { touches: [], changedTouches: fingers(b), bubbles: true }));
  }, [from, to]);
}

// The layout and names on one page in one viewport and colour scheme.
async function CheckLayout(browser, viewer, viewport, scheme) {
  const where = `${viewport.name} ${scheme}`;
  const context = await browser.newContext({ viewport: { width: viewport.width, height: viewport.height },
    hasTouch: viewport.touch, isMobile: viewport.touch, colorScheme: scheme });
  const page = await context.newPage();
  page.setDefaultTimeout(kTimeoutMs);
  await page.goto(viewer);
  await page.waitForFunction(() => { const img = document.querySelector('.vc-stage img'); return img && img.complete; });
  for (const [role, name] of [['link', 'Previous'], ['link', 'Next'], ['link', 'Close'], ['link', 'Download'],
    ['button', 'Info'], ['button', 'Slideshow'], ['button', 'Zoom'], ['button', 'Full screen'], ['button', 'Copy link']]) {
    Check(await page.getByRole(role, { name, exact: true }).isVisible(), `${where}: no visible ${role} "${name}"`);
  }
  const layout = await page.evaluate(() => {
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    const img = document.querySelector('.vc-stage img');
    const strip = document.querySelector('.vc-strip');
    return {
      scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth,
      loaded: img.naturalWidth > 0, photo: box(img), info: box(document.getElementById('vc-info')),
      stripShown: strip !== null && strip.getBoundingClientRect().height > 0,
      current: Array.from(document.querySelectorAll('.vc-strip [aria-current="page"]')).map((a) => a.href),
      background: getComputedStyle(document.body).backgroundColor,
    };
  });
  Check(layout.scrollWidth <= layout.clientWidth, `${where}: scrolls sideways (${layout.scrollWidth} > ${layout.clientWidth})`);
  Check(layout.loaded && layout.photo.right <= viewport.width + 0.5 && layout.photo.bottom <= viewport.height + 0.5,
    `${where}: the photo does not load or does not fit the window ${JSON.stringify(layout.photo)}`);
  // The photo takes the window: at least most of its width or height.
  const big = (layout.photo.right - layout.photo.left) >= 0.6 * viewport.width || layout.photo.bottom - layout.photo.top >= 0.6 * viewport.height;
  Check(big, `${where}: the photo's box is small ${JSON.stringify(layout.photo)}`);
  if (viewport.wide) {
    Check(layout.info.left >= layout.photo.right - 0.5 && layout.info.top < layout.photo.bottom,
      `${where}: the info is not beside the photo (${JSON.stringify(layout)})`);
    Check(layout.stripShown && layout.current.length === 1 && layout.current[0] === viewer,
      `${where}: no filmstrip marking this photo (${JSON.stringify(layout.current)})`);
  } else {
    Check(layout.info.top >= layout.photo.bottom - 0.5, `${where}: the info is not below the photo (${JSON.stringify(layout)})`);
    Check(!layout.stripShown, `${where}: the filmstrip shows on a narrow screen`);
  }
  const [r, g, b] = layout.background.match(/\d+/g).map(Number);
  Check(r + g + b < 120, `${where}: the background is not dark (${layout.background})`);
  // The Info button and the i key hide and show the panel.
  const infoShown = () => page.$eval('#vc-info', (e) => !e.hidden && e.getBoundingClientRect().height > 0);
  await page.getByRole('button', { name: 'Info', exact: true }).click();
  Check(!(await infoShown()), `${where}: Info does not hide the info`);
  if (viewport.wide) {
    const width = await page.$eval('.vc-stage', (e) => e.getBoundingClientRect().width);
    Check(width > layout.photo.right - layout.photo.left + 100, `${where}: the photo does not take the info's room`);
  }
  await page.keyboard.press('i');
  Check(await infoShown(), `${where}: the i key does not show the info again`);
  await RunAxe(page, where);
  await context.close();
}

// What the controls do, on the desktop (keys, mouse) or the touch phone.
async function CheckControls(browser, pages, folder, touch) {
  const what = touch ? 'touch' : 'desktop';
  const context = await browser.newContext({ viewport: touch ? { width: 390, height: 844 } : { width: 1280, height: 800 },
    hasTouch: touch, isMobile: touch });
  const page = await context.newPage();
  page.setDefaultTimeout(kTimeoutMs);
  const [first, second, third] = pages;
  const last = pages[pages.length - 1];
  await page.goto(first.href);
  if (touch) {
    await Promise.all([page.waitForNavigation(), Swipe(page, 300, 60)]);
    Check(page.url() === second.href, `${what}: a swipe to the left leads to ${page.url()}`);
    await page.waitForSelector('.vc-stage img');
    await Pinch(page, 80, 200);
    const pinched = await PhotoScale(page);
    Check(pinched > 2 && pinched < 3, `${what}: a pinch from 80 to 200 pixels scales the photo by ${pinched}`);
    // Zoomed, a swipe pans rather than turns the page.
    await Swipe(page, 300, 60);
    await page.waitForTimeout(300);
    Check(page.url() === second.href, `${what}: a swipe on a zoomed photo left the page`);
    await context.close();
    return;
  }
  await Promise.all([page.waitForNavigation(), page.keyboard.press('ArrowRight')]);
  Check(page.url() === second.href, `${what}: ArrowRight leads to ${page.url()}`);

  // Zoom: + and - keys, 0 resets; double-click; ctrl+wheel; the Zoom button.
  await page.waitForFunction(() => document.querySelector('.vc-stage img').complete);
  await page.keyboard.press('+');
  const zoomed = await PhotoScale(page);
  await page.keyboard.press('-');
  const less = await PhotoScale(page);
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await page.keyboard.press('0');
  const reset = await PhotoScale(page);
  Check(zoomed > 1.2 && less < zoomed && reset === 1, `${what}: + - 0 scale the photo ${zoomed}, ${less}, ${reset}`);
  const stage = await page.$eval('.vc-stage', (e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
  await page.mouse.dblclick(stage.x, stage.y);
  const doubled = await PhotoScale(page);
  // Dragging the zoomed photo moves it.
  await page.mouse.move(stage.x, stage.y);
  await page.mouse.down();
  await page.mouse.move(stage.x + 60, stage.y + 30, { steps: 4 });
  await page.mouse.up();
  const moved = await page.$eval('.vc-stage img', (img) => new DOMMatrixReadOnly(getComputedStyle(img).transform).e);
  await page.mouse.dblclick(stage.x, stage.y);
  Check(doubled === 2 && moved > 30 && (await PhotoScale(page)) === 1,
    `${what}: double-click zooms to ${doubled}, drag moves by ${moved}, a second one resets`);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await page.waitForTimeout(100);
  const wheeled = await PhotoScale(page);
  await page.getByRole('button', { name: 'Zoom', exact: true }).click();
  Check(wheeled > 1 && (await PhotoScale(page)) === 1, `${what}: ctrl+wheel scales by ${wheeled}, the Zoom button does not reset`);

  // Full screen by the f key and the button.
  await page.keyboard.press('f');
  await page.waitForFunction(() => document.fullscreenElement !== null).catch(() => {});
  Check(await page.evaluate(() => document.fullscreenElement !== null), `${what}: f does not enter full screen`);
  await page.getByRole('button', { name: 'Full screen', exact: true }).click();
  await page.waitForFunction(() => document.fullscreenElement === null).catch(() => {});
  Check(await page.evaluate(() => document.fullscreenElement === null), `${what}: Full screen does not leave full screen`);

  // Download: the original.
  const download = await page.getByRole('link', { name: 'Download', exact: true }).evaluate((a) => ({ href: a.href, download: a.hasAttribute('download') }));
  Check(download.download && FileOfUrl(download.href) === path.join(folder, 'harbour.jpg'),
    `${what}: Download is ${JSON.stringify(download)}, not the original`);

  // Copy link puts the page's address on the clipboard.
  await page.getByRole('button', { name: 'Copy link', exact: true }).click();
  await page.waitForFunction(() => document.getElementById('vc-status').textContent !== '').catch(() => {});
  Check((await page.textContent('#vc-status')) === 'Link copied', `${what}: Copy link says "${await page.textContent('#vc-status')}"`);

  // Close: the folder page at this photo's cell.
  await Promise.all([page.waitForNavigation(), page.getByRole('link', { name: 'Close', exact: true }).click()]);
  const url = new URL(page.url());
  Check(url.hash === `#${second.id}` && FileOfUrl(page.url()) === path.join(folder, 'vellumcast.html'),
    `${what}: Close leads to ${page.url()}, not the folder page at #${second.id}`);
  const cell = await page.$eval(`#${second.id} a`, (a) => a.href).catch(() => null);
  Check(cell === second.href, `${what}: the cell #${second.id} links to ${cell}`);

  // Slideshow: moves on by itself from page to page, stops on a key.
  await page.goto(first.href);
  await page.getByRole('button', { name: 'Slideshow', exact: true }).click();
  await page.waitForURL((u) => u.href.startsWith(second.href), { timeout: 4000 }).catch(() => {});
  Check(page.url().startsWith(second.href), `${what}: the slideshow does not move on to the second photo (${page.url()})`);
  await page.waitForURL((u) => u.href.startsWith(third.href), { timeout: 4000 }).catch(() => {});
  Check(page.url().startsWith(third.href), `${what}: the slideshow does not go on to the third photo (${page.url()})`);
  await page.keyboard.press('Shift');
  await page.waitForTimeout(1600);
  Check(page.url().startsWith(third.href), `${what}: the slideshow goes on after a key (${page.url()})`);
  // Space starts it again; at the last photo it stops.
  await page.keyboard.press(' ');
  Check((await page.getAttribute('#vc-play', 'aria-pressed')) === 'true', `${what}: Space does not start the slideshow`);
  await page.waitForURL((u) => u.href.startsWith(last.href), { timeout: 8000 }).catch(() => {});
  await page.waitForTimeout(1600);
  Check(page.url().startsWith(last.href) && (await page.$('#vc-play')) === null,
    `${what}: the slideshow does not stop at the last photo (${page.url()})`);
  await context.close();
}

// --download=web: the Download link of a photo with a web copy fetches it.
async function CheckDownloadWeb(browser, args, work) {
  const root = path.join(work, 'web');
  RunTool(args['make-tree'], [root], 'make-sample-tree');
  RunTool(args.cli, ['index', '--style=modern', '--download=web', root], 'vellumcast-cli index');
  const context = await browser.newContext();
  const page = await context.newPage();
  const pages = await ViewerPages(page, path.join(root, kFolder));
  const hrefs = [];
  for (const p of pages) {
    await page.goto(p.href);
    hrefs.push(await page.$eval('#vc-download', (a) => a.href));
  }
  Check(/\/quarto_tn\/vc-[0-9a-f]{16}-web\.jpg$/.test(hrefs[1]), `--download=web: harbour downloads ${hrefs[1]}`);
  Check(FileOfUrl(hrefs[0]) === path.join(root, kFolder, 'bridge.jpg'), `--download=web: bridge (no web copy) downloads ${hrefs[0]}`);
  await context.close();
}

async function CheckWithoutScript(browser, pages) {
  const context = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  page.setDefaultTimeout(kTimeoutMs);
  await page.goto(pages[1].href);
  const state = await page.evaluate(() => ({
    loaded: document.querySelector('.vc-stage img').complete && document.querySelector('.vc-stage img').naturalWidth > 0,
  }));
  Check(state.loaded, 'no script: the photo does not load');
  for (const name of kNeedsScript) {
    Check(!(await page.getByRole('button', { name, exact: true }).isVisible()), `no script: "${name}" is shown`);
  }
  Check(await page.getByRole('link', { name: 'Download', exact: true }).isVisible(), 'no script: no Download link');
  await Promise.all([page.waitForNavigation(), page.getByRole('link', { name: 'Next', exact: true }).click()]);
  Check(page.url() === pages[2].href, `no script: Next leads to ${page.url()}`);
  await Promise.all([page.waitForNavigation(), page.getByRole('link', { name: 'Previous', exact: true }).click()]);
  Check(page.url() === pages[1].href, `no script: Previous leads to ${page.url()}`);
  await context.close();
}

async function Main() {
  let args;
  try {
    args = ParseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`viewer_check: ${error.message}`);
    return 2;
  }
  const work = args.work ?? fs.mkdtempSync(path.join(os.tmpdir(), 'vc-viewer-'));
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const browser = await chromium.launch({ executablePath: kChromiumPath, args: kChromiumArgs });
  try {
    const root = path.join(work, 'sample');
    RunTool(args['make-tree'], [root], 'make-sample-tree');
    RunTool(args.cli, ['index', '--style=modern', '--slideshow=1', root], 'vellumcast-cli index');
    const folder = path.join(root, kFolder);
    await ValidateHtml(folder);
    const context = await browser.newContext();
    const pages = await ViewerPages(await context.newPage(), folder);
    await context.close();
    if (Check(pages.length === 5 && pages.every((p) => /^vc-cell-\d+$/.test(p.id)), `${kFolder}: cells ${JSON.stringify(pages)}`)) {
      for (const viewport of kViewports) {
        for (const scheme of ['light', 'dark']) await CheckLayout(browser, pages[1].href, viewport, scheme);
      }
      await CheckControls(browser, pages, folder, false);
      await CheckControls(browser, pages, folder, true);
      await CheckWithoutScript(browser, pages);
      await CheckDownloadWeb(browser, args, work);
    }
  } catch (error) {
    Check(false, `unexpected: ${error.stack ?? error.message}`);
  } finally {
    await browser.close();
    if (!args.keep && !args.work) fs.rmSync(work, { recursive: true, force: true });
  }
  return Summary();
}

process.exit(await Main());
