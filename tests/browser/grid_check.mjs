// The modern style's justified grid in headless Chromium, on a 320 x 640
// phone, a 390 x 844 touch phone and a 1280 x 800 desktop, over a tree of
// photos of every shape (make-grid-tree names each NAME-WxH.jpg): on every
// folder page each photo and each folder cover is shown at its own shape
// (within 2%), every row but the last fills the grid's width (within 2 px)
// with photos of one height, the last row starts at the left edge and is not
// stretched past the row height, nothing scrolls sideways, and axe-core
// finds no serious or critical violation.
//
// Usage:
//   node grid_check.mjs --cli=PATH --make-tree=PATH [--work=DIR] [--keep]
//
// Exit status: 0 when every check passes, 1 on any failure, 2 on bad usage.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { Check, kChromiumArgs, kChromiumPath, LoadBrowserPackages, ParseArguments, RunTool, Summary } from './check_kit.mjs';

const { chromium, axePath } = await LoadBrowserPackages('grid_check');

const kRowHeight = 180;
const kViewports = [
  { name: 'phone 320', width: 320, height: 640, touch: false, row: kRowHeight * 0.6 },
  { name: 'touch 390', width: 390, height: 844, touch: true, row: kRowHeight * 0.6 },
  { name: 'desktop 1280', width: 1280, height: 800, touch: false, row: kRowHeight },
];
const kPages = ['vellumcast.html', 'shapes/vellumcast.html', 'tall/vellumcast.html', 'wide/vellumcast.html'];
// Names of the folders' covers: the first photo of each, by name.
const kCovers = { shapes: 'a-portrait-600x900.jpg', tall: 'a-tall-500x1100.jpg', wide: 'a-panorama-2800x700.jpg' };

// The shape a file name declares (NAME-WxH.jpg), or null.
function DeclaredRatio(name) {
  const match = /-(\d+)x(\d+)\.jpg$/.exec(name);
  return match ? Number(match[1]) / Number(match[2]) : null;
}

// Every list laid out as rows: its box and, per item, the box of its image
// (or of its blank), in the order of the page.
async function DescribeGrids(page) {
  await page.evaluate(async () => {
    const images = Array.from(document.images);
    for (const img of images) img.loading = 'eager';
    await Promise.all(images.map((img) => (img.complete ? null : new Promise((resolve) => {
      img.addEventListener('load', resolve, { once: true });
      img.addEventListener('error', resolve, { once: true });
    }))));
  });
  return page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth,
    clientWidth: document.documentElement.clientWidth,
    grids: Array.from(document.querySelectorAll('ul.vc-rows')).map((ul) => {
      const box = ul.getBoundingClientRect();
      const style = getComputedStyle(ul);
      return {
        kind: ul.classList.contains('vc-folders') ? 'folders' : 'photos',
        left: box.left + parseFloat(style.paddingLeft),
        right: box.right - parseFloat(style.paddingRight),
        items: Array.from(ul.children).map((li) => {
          const shown = li.querySelector('img, .vc-blank');
          const cell = li.getBoundingClientRect();
          const r = shown.getBoundingClientRect();
          return {
            name: shown.getAttribute('alt') || '',
            href: li.querySelector('a').getAttribute('href'),
            loaded: shown.tagName !== 'IMG' || (shown.complete && shown.naturalWidth > 0),
            left: cell.left, right: cell.right, top: Math.round(r.top),
            width: r.width, height: r.height,
          };
        }),
      };
    }),
  }));
}

// Groups a grid's items into rows by the top of their images.
function Rows(items) {
  const rows = [];
  for (const item of items) {
    const last = rows[rows.length - 1];
    if (last && Math.abs(last[0].top - item.top) <= 1) last.push(item);
    else rows.push([item]);
  }
  return rows;
}

function CheckGrid(grid, where, viewport) {
  const width = grid.right - grid.left;
  for (const item of grid.items) {
    Check(item.loaded, `${where}: ${item.name || item.href} does not load`);
    const folder = item.href.split('/')[0];
    const declared = DeclaredRatio(grid.kind === 'folders' ? (kCovers[folder] ?? '') : item.name);
    if (!Check(declared !== null, `${where}: no known shape for ${item.name || item.href}`)) continue;
    const shown = item.width / item.height;
    Check(Math.abs(shown / declared - 1) <= 0.02,
      `${where}: ${item.name || item.href} shown at ${shown.toFixed(3)}, its shape is ${declared.toFixed(3)}`);
  }
  const rows = Rows(grid.items);
  rows.forEach((row, k) => {
    const last = k === rows.length - 1;
    const first = row[0];
    const end = row[row.length - 1];
    Check(Math.abs(first.left - grid.left) <= 2, `${where}: row ${k + 1} starts at ${first.left}, the grid at ${grid.left}`);
    const heights = row.map((item) => item.height);
    Check(Math.max(...heights) - Math.min(...heights) <= 2,
      `${where}: row ${k + 1} mixes heights ${heights.map((h) => h.toFixed(1)).join(', ')}`);
    if (!last) {
      Check(Math.abs(end.right - grid.right) <= 2,
        `${where}: row ${k + 1} ends at ${end.right.toFixed(1)}, the grid at ${grid.right.toFixed(1)}`);
    } else {
      // Not stretched: at most the row height (less when one photo is wider than the grid).
      Check(end.right <= grid.right + 2, `${where}: the last row overflows (${end.right} > ${grid.right})`);
      Check(Math.max(...heights) <= viewport.row + 2,
        `${where}: the last row is stretched to ${Math.max(...heights).toFixed(1)} px (rows are ${viewport.row} px)`);
    }
  });
  // A wide enough grid puts more than one photo in a row somewhere.
  if (width >= 600 && grid.items.length >= 3) {
    Check(rows.some((row) => row.length >= 3), `${where}: no row holds three photos in ${width.toFixed(0)} px`);
  }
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

async function Main() {
  let args;
  try {
    args = ParseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`grid_check: ${error.message}`);
    return 2;
  }
  const work = args.work ?? fs.mkdtempSync(path.join(os.tmpdir(), 'vc-grid-'));
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const root = path.join(work, 'tree');
  const browser = await chromium.launch({ executablePath: kChromiumPath, args: kChromiumArgs });
  try {
    RunTool(args['make-tree'], [root], 'make-grid-tree');
    RunTool(args.cli, ['index', '-q', '--style=modern', `--row-height=${kRowHeight}`, root], 'vellumcast-cli index');
    for (const viewport of kViewports) {
      const context = await browser.newContext({
        viewport: { width: viewport.width, height: viewport.height },
        hasTouch: viewport.touch, isMobile: viewport.touch,
      });
      const page = await context.newPage();
      for (const relative of kPages) {
        const where = `${viewport.name} ${relative}`;
        await page.goto(pathToFileURL(path.join(root, relative)).href, { waitUntil: 'load' });
        const info = await DescribeGrids(page);
        Check(info.scrollWidth <= info.clientWidth, `${where}: scrolls sideways (${info.scrollWidth} > ${info.clientWidth})`);
        Check(info.grids.length > 0, `${where}: no grid`);
        for (const grid of info.grids) CheckGrid(grid, `${where} ${grid.kind}`, viewport);
        await RunAxe(page, where);
      }
      await context.close();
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
