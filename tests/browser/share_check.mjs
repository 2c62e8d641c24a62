// A modern catalog made with --base-url, served over HTTP at that address
// and read in headless Chromium as a feed reader and a search engine would:
// feed.xml and sitemap.xml are well-formed XML of their kinds, every address
// they hold is absolute under the base address and answers, the sitemap
// lists every page of the catalog, each page's canonical link is its own
// address, its preview picture loads, and html-validate finds the pages'
// heads valid.
//
// Usage:
//   node share_check.mjs --cli=PATH --make-tree=PATH [--work=DIR] [--keep]
//
// Exit status: 0 when every check passes, 1 on any failure, 2 on bad usage.

import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import {
  Check, kChromiumArgs, kChromiumPath, LoadBrowserPackages, ParseArguments, RunTool, Summary,
} from './check_kit.mjs';

const { chromium, HtmlValidate } = await LoadBrowserPackages('share_check', { htmlValidate: true });

const kTimeoutMs = 20_000;
const kTypes = { '.html': 'text/html', '.xml': 'application/xml', '.jpg': 'image/jpeg', '.js': 'text/javascript' };

// Serves `root` under /photos/ on a free port; resolves to { server, base }.
function Serve(root) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const relative = decodeURIComponent(url.pathname).replace(/^\/photos\//, '');
    const file = path.join(root, relative);
    if (!url.pathname.startsWith('/photos/') || !file.startsWith(root) || !fs.existsSync(file)
        || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': kTypes[path.extname(file).toLowerCase()] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, base: `http://127.0.0.1:${server.address().port}/photos/` }));
  });
}

function ListPages(root) {
  const pages = [];
  for (const entry of fs.readdirSync(root, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && /^vellumcast.*\.html$/.test(entry.name)) {
      pages.push(path.relative(root, path.join(entry.parentPath ?? entry.path, entry.name)));
    }
  }
  return pages.sort();
}

// Parses `text` as XML in the page; { ok, root, namespace, links } where
// links are the texts of <loc> and the href of <link> elements.
async function ParseXml(page, text) {
  return page.evaluate((source) => {
    const doc = new DOMParser().parseFromString(source, 'application/xml');
    if (doc.getElementsByTagName('parsererror').length > 0) return { ok: false };
    const root = doc.documentElement;
    const links = [...Array.from(doc.getElementsByTagName('loc'), (e) => e.textContent),
      ...Array.from(doc.getElementsByTagName('link'), (e) => e.getAttribute('href'))];
    const entries = Array.from(doc.getElementsByTagName('entry'), (e) => ({
      id: e.getElementsByTagName('id')[0]?.textContent,
      updated: e.getElementsByTagName('updated')[0]?.textContent,
      title: e.getElementsByTagName('title')[0]?.textContent,
    }));
    return { ok: true, root: root.localName, namespace: root.namespaceURI, links, entries };
  }, text);
}

async function Main() {
  const args = ParseArguments(process.argv.slice(2));
  const work = args.work ?? fs.mkdtempSync(path.join(os.tmpdir(), 'vc-share-check-'));
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const root = path.join(work, 'tree');
  RunTool(args['make-tree'], [root], 'make-sample-tree');
  const { server, base } = await Serve(root);
  const browser = await chromium.launch({ executablePath: kChromiumPath, args: kChromiumArgs });
  try {
    RunTool(args.cli, ['index', '--style=modern', `--base-url=${base}`, root], 'vellumcast-cli index');
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(kTimeoutMs);
    await page.goto(base + 'vellumcast.html');

    const pages = ListPages(root);
    const sitemap = await ParseXml(page, fs.readFileSync(path.join(root, 'sitemap.xml'), 'utf8'));
    Check(sitemap.ok, 'sitemap.xml is not well-formed XML');
    Check(sitemap.root === 'urlset' && sitemap.namespace === 'http://www.sitemaps.org/schemas/sitemap/0.9',
      `sitemap.xml's root: ${sitemap.root} ${sitemap.namespace}`);
    const listed = (sitemap.links ?? []).slice().sort();
    const expected = pages.map((p) => base + p.split(path.sep).map(encodeURIComponent).join('/')).sort();
    Check(JSON.stringify(listed) === JSON.stringify(expected),
      `the sitemap lists ${listed.length} addresses, the catalog has ${expected.length} pages`);

    const feed = await ParseXml(page, fs.readFileSync(path.join(root, 'feed.xml'), 'utf8'));
    Check(feed.ok, 'feed.xml is not well-formed XML');
    Check(feed.root === 'feed' && feed.namespace === 'http://www.w3.org/2005/Atom',
      `feed.xml's root: ${feed.root} ${feed.namespace}`);
    Check((feed.entries ?? []).length >= 4, `the feed has ${(feed.entries ?? []).length} albums`);
    const times = (feed.entries ?? []).map((e) => e.updated);
    Check(times.every((t) => /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(t)), `feed times: ${times.join(', ')}`);
    Check(times.every((t, k) => k === 0 || times[k - 1] >= t), 'the feed is not newest first');

    // Every address either file names answers from the server.
    for (const link of new Set([...(sitemap.links ?? []), ...(feed.links ?? [])])) {
      if (!Check(link.startsWith(base), `an address outside the base: ${link}`)) continue;
      const response = await page.request.get(link);
      Check(response.status() === 200, `${link} answers ${response.status()}`);
    }

    // Each page: canonical is its own address, the feed is linked, the preview picture loads.
    const validator = new HtmlValidate({
      extends: ['html-validate:recommended'],
      rules: { 'no-trailing-whitespace': 'off', 'doctype-style': 'off', 'attribute-empty-style': 'off' },
    });
    for (const relative of pages) {
      const address = base + relative.split(path.sep).map(encodeURIComponent).join('/');
      // Read as served, without following a redirect page's refresh.
      const served = await page.request.get(address);
      Check(served.status() === 200, `${relative} answers ${served.status()}`);
      const head = await page.evaluate((source) => {
        const doc = new DOMParser().parseFromString(source, 'text/html');
        return {
          canonical: doc.querySelector('link[rel="canonical"]')?.getAttribute('href'),
          feed: doc.querySelector('link[rel="alternate"][type="application/atom+xml"]')?.getAttribute('href'),
          image: doc.querySelector('meta[property="og:image"]')?.getAttribute('content'),
          title: doc.querySelector('meta[property="og:title"]')?.getAttribute('content'),
          card: doc.querySelector('meta[name="twitter:card"]')?.getAttribute('content'),
        };
      }, await served.text());
      Check(head.canonical === address, `${relative}: canonical ${head.canonical}`);
      Check(head.feed === base + 'feed.xml', `${relative}: feed link ${head.feed}`);
      Check(typeof head.title === 'string' && head.title.length > 0, `${relative}: no og:title`);
      Check(['summary', 'summary_large_image'].includes(head.card), `${relative}: twitter:card ${head.card}`);
      if (head.image !== undefined) {
        const response = await page.request.get(head.image);
        Check(response.status() === 200 && response.headers()['content-type'] === 'image/jpeg',
          `${relative}: og:image ${head.image} answers ${response.status()}`);
      }
      const report = await validator.validateString(fs.readFileSync(path.join(root, relative), 'utf8'), relative);
      const messages = report.results.flatMap((r) => r.messages).map((m) => `${m.line}:${m.column} ${m.ruleId}: ${m.message}`);
      Check(report.valid, `html-validate ${relative}: ${messages.join('\n  ')}`);
    }
  } finally {
    await browser.close();
    server.close();
    if (!args.keep) fs.rmSync(work, { recursive: true, force: true });
  }
  return Summary();
}

try {
  process.exitCode = await Main();
} catch (error) {
  console.error(`share_check: ${error.stack ?? error.message}`);
  process.exitCode = 2;
}
