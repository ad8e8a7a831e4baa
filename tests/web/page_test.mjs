// The page in a real browser (Debian's chromium, headless, through
// puppeteer-core): each golden case fitted through the page gives the bytes
// of the native programs in all four result files and the same report and
// "zanfo: " lines, on one thread and on several; failures show the
// program's message and reason; a long file shows its progress; Cancel
// stops a fit, and the page fits again after.
//
// Usage: node page_test.mjs SITE NATIVE_BUILD OUT_FOLDER
//   SITE          the web build's site folder (build/web/site)
//   NATIVE_BUILD  a native build with zanfo and zanfo-plot (build/dev)
//   OUT_FOLDER    for the artefacts: the screenshot, the generated files
// Exits 0 when all passed, 1 on a failure, 77 when skipped (a tool absent).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const [site, nativeBuild, outFolder] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = '/usr/bin/chromium';

function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}
if (!site || !nativeBuild || !outFolder) {
  console.error('usage: node page_test.mjs SITE NATIVE_BUILD OUT_FOLDER');
  process.exit(2);
}
if (!fs.existsSync(chromium)) skip(`no ${chromium} (apt-get install chromium)`);
if (!fs.existsSync(path.join(site, 'zanfo-web.wasm'))) skip(`no web build in ${site}`);
for (const p of ['zanfo', 'zanfo-plot']) {
  if (!fs.existsSync(path.join(nativeBuild, p))) skip(`no native ${p} in ${nativeBuild}`);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  skip('no puppeteer-core: npm ci in tests/web');
}
fs.mkdirSync(outFolder, { recursive: true });

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${!ok && detail ? '\n     ' + detail : ''}`);
  if (!ok) failures += 1;
}

// ---- the native programs ----------------------------------------------------

const resultNames = ['ZANFO.OUT', 'ZANFO.COD', 'ZANFO.PLT', 'ZANFO.SVG'];

// The native run on dataPath in a folder of its own, as a user runs it there.
function nativeRun(dataPath, nc, no) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zanfo-web-native-'));
  const name = path.basename(dataPath);
  fs.symlinkSync(path.resolve(dataPath), path.join(folder, name));
  const fitRun = spawnSync(path.join(nativeBuild, 'zanfo'), [name, nc, no],
    { cwd: folder, env: { ...process.env, ZANFO_THREADS: '1' }, maxBuffer: 1 << 26 });
  const files = {};
  if (fitRun.status === 0) {
    spawnSync(path.join(nativeBuild, 'zanfo-plot'), [], { cwd: folder });
  }
  for (const f of resultNames) {
    const p = path.join(folder, f);
    if (fs.existsSync(p)) files[f] = fs.readFileSync(p);
  }
  fs.rmSync(folder, { recursive: true, force: true });
  return { status: fitRun.status, console: fitRun.stdout.toString(),
    errors: fitRun.stderr.toString(), files };
}

// ---- the server and the browser ---------------------------------------------

function serve(isolated) {
  const args = [path.join(root, 'tools', 'serve_web'), '--port', '0', '--seconds', '900'];
  if (!isolated) args.push('--not-isolated');
  args.push(site);
  const server = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.once('data', (d) => resolve({ server, url: d.toString().trim() }));
    server.once('exit', (code) => reject(new Error(`serve_web ended (${code})`)));
  });
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
const servers = [];
let done = false;
const deadline = setTimeout(() => {
  console.log('FAIL the page tests took more than 15 minutes');
  for (const s of servers) s.kill();
  process.exit(1);
}, 900_000);

async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 1200 });
  page.on('pageerror', (e) => check(false, 'no script error on the page', String(e)));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.readyState === 'complete');
  return page;
}

// Fits dataPath through the page; returns what the page shows and the four
// downloads' bytes.
async function pageFit(page, dataPath, nc, no, threads, { watch = false, chosen } = {}) {
  // A page behind another is throttled by the browser.
  await page.bringToFront();
  const input = await page.$('#file');
  await input.uploadFile(dataPath);
  if (chosen) chosen();
  await page.$eval('#nc', (e, v) => { e.value = v; }, nc);
  await page.$eval('#no', (e, v) => { e.value = v; }, no);
  await page.$eval('#threads', (e, v) => { e.value = v; }, String(threads));
  const seen = [];
  await page.click('#fit');
  const finished = () => page.evaluate(() => !document.getElementById('results').hidden
    || !document.getElementById('failure').hidden);
  while (!(await finished())) {
    if (watch) seen.push(await page.$eval('#progress', (e) => e.value));
    await new Promise((r) => setTimeout(r, watch ? 50 : 20));
  }
  return page.evaluate(async (names) => {
    const failed = !document.getElementById('failure').hidden;
    const files = {};
    const ids = { 'ZANFO.OUT': 'get-out', 'ZANFO.COD': 'get-cod', 'ZANFO.PLT': 'get-plt',
      'ZANFO.SVG': 'get-svg' };
    if (!document.getElementById('downloads-box').hidden) {
      for (const n of names) {
        const a = document.getElementById(ids[n]);
        if (!a.hidden && a.href) {
          const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
          let s = '';
          for (let k = 0; k < bytes.length; k += 0x8000) {
            s += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
          }
          files[n] = btoa(s);
        }
      }
    }
    const svg = document.querySelector('#picture svg');
    return {
      failed,
      files,
      message: document.getElementById('failure-message').textContent,
      reasons: [...document.querySelectorAll('#failure-reasons li')].map((l) => l.textContent),
      report: failed ? (document.querySelector('#failure pre') || { textContent: '' }).textContent
        : document.getElementById('summary').textContent,
      notes: [...document.querySelectorAll('#notes li')].map((l) => l.textContent),
      code: document.getElementById('code').textContent,
      inlinePicture: svg !== null,
      seconds: Number(document.getElementById('results').dataset.seconds),
      memory: Number(document.getElementById('results').dataset.memory),
    };
  }, resultNames).then((shown) => ({
    ...shown,
    files: Object.fromEntries(Object.entries(shown.files).map(([n, b]) => [n,
      Buffer.from(b, 'base64')])),
    progress: seen,
  }));
}

// The "zanfo: " lines of a native error stream as the page lists them.
const zanfoLines = (text) => text.split('\n').filter((l) => l !== '')
  .map((l) => l.replace(/^zanfo: /, ''));

// Whether the page's run is the native run: report, lines, and every file.
function sameRun(what, shown, native) {
  check(shown.failed === (native.status !== 0), `${what}: ends as the native run (status ${native.status})`,
    `page: ${shown.failed ? 'failed: ' + shown.message : 'fitted'}`);
  check(shown.report === native.console, `${what}: the report of standard output`,
    `page:\n${shown.report}\nnative:\n${native.console}`);
  const lines = shown.failed ? shown.reasons : shown.notes;
  check(JSON.stringify(lines) === JSON.stringify(zanfoLines(native.errors)),
    `${what}: the "zanfo: " lines`, `page: ${JSON.stringify(lines)}\nnative: ${native.errors}`);
  const names = (files) => Object.keys(files).sort().join(' ');
  check(names(shown.files) === names(native.files), `${what}: the same files`,
    `page: ${names(shown.files)}; native: ${names(native.files)}`);
  for (const n of Object.keys(native.files)) {
    if (shown.files[n]) {
      check(Buffer.compare(shown.files[n], native.files[n]) === 0, `${what}: ${n} byte for byte`);
    }
  }
}

function writeLines(file, count, columns, seed, extra = '') {
  // A plain congruential generator: the same file on every machine.
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
  const fd = fs.openSync(file, 'w');
  let chunk = [];
  for (let k = 0; k < count; ++k) {
    const x = [];
    for (let c = 1; c < columns; ++c) x.push((next() * 10 - 5).toFixed(4));
    const y = 1.5 + x.reduce((s, v, i) => s + (i + 1) * Number(v) * Number(v), 0) + next() * 0.1;
    chunk.push(`${y.toFixed(5)},${x.join(',')}\n`);
    if (chunk.length === 65536) {
      fs.writeSync(fd, chunk.join(''));
      chunk = [];
    }
  }
  fs.writeSync(fd, chunk.join('') + extra);
  fs.closeSync(fd);
}

try {
  const isolatedServer = await serve(true);
  servers.push(isolatedServer.server);
  const plainServer = await serve(false);
  servers.push(plainServer.server);
  const page = await openPage(isolatedServer.url);
  // The copy for offline use is made as the page is first loaded.
  await page.evaluate(() => navigator.serviceWorker.ready);
  const plainPage = await openPage(plainServer.url);
  check(await page.evaluate(() => self.crossOriginIsolated), 'serve_web isolates the page');
  check(!(await plainPage.evaluate(() => self.crossOriginIsolated)),
    '--not-isolated serves the page without isolation');
  const threads = await page.evaluate(() => Number(document.getElementById('threads').max));

  // The golden cases: on the one-thread build, and isolated on one thread
  // and on all.
  const casesFolder = path.join(root, 'tests', 'end_to_end', 'cases');
  for (const name of fs.readdirSync(casesFolder).sort()) {
    const folder = path.join(casesFolder, name);
    const [file, nc, no] = fs.readFileSync(path.join(folder, 'args'), 'utf8').trim().split(/\s+/);
    const data = path.join(folder, file);
    const native = nativeRun(data, nc, no);
    check(native.console === fs.readFileSync(path.join(folder, 'console'), 'utf8'),
      `${name}: the native build gives the golden report`);
    sameRun(`${name}, one-thread build`, await pageFit(plainPage, data, nc, no, 1), native);
    sameRun(`${name}, threaded build on 1`, await pageFit(page, data, nc, no, 1), native);
    const all = await pageFit(page, data, nc, no, threads);
    sameRun(`${name}, threaded build on ${threads}`, all, native);
    if (!all.failed) check(all.inlinePicture, `${name}: the picture is shown inline`);
  }
  await page.screenshot({ path: path.join(outFolder, 'page_after_fit.png'), fullPage: true });
  // A phone's width: the page after a fit, picture and code included, is
  // no wider than the screen.
  await page.setViewport({ width: 360, height: 740, isMobile: true });
  check(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth),
    'the page after a fit fits a phone\'s width');
  await page.setViewport({ width: 1000, height: 1200 });

  // Failures: the program's message and reason, on the page.
  const bad = path.join(outFolder, 'bad');
  fs.mkdirSync(bad, { recursive: true });
  const binary = path.join(bad, 'binary.dat');
  fs.writeFileSync(binary, Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0, 0, 0, 0xff, 0xfe,
    0x00, 0x10, 0x0a, 0x00, 0x01]));
  const badLine = path.join(bad, 'bad_line.dat');
  fs.writeFileSync(badLine, '1,2\n2,3\n3,x4\n4,5\n');
  const good = path.join(casesFolder, 'calibration_example', 'calibration.dat');
  for (const [what, data, nc, no] of [['a binary file', binary, '2', '1'],
    ['a bad line', badLine, '2', '1'], ['Nc 7', good, '7', '1'], ['Nc "x"', good, 'x', '1'],
    ['order -1', good, '2', '-1'], ['too many terms', good, '5', '9']]) {
    const native = nativeRun(data, nc, no);
    const shown = await pageFit(page, data, nc, no, 1);
    check(shown.failed && shown.message !== '', `${what}: the page says the program's message`,
      `shown: ${JSON.stringify(shown.message)}`);
    check(native.console.includes('\n' + shown.message + '\nAbnormal program termination\n'),
      `${what}: the message is the native one`, `page: ${shown.message}\nnative: ${native.console}`);
    sameRun(what, shown, native);
  }

  // A file changed on disk after it was chosen: the browser no longer
  // reads it, which the program reports as its first read failing, on the
  // plain page and on the isolated one's threads.
  for (const [where, on, n] of [['plain page', plainPage, 1], ['isolated page', page, threads]]) {
    const changed = path.join(bad, 'changed.dat');
    fs.copyFileSync(good, changed);
    const shown = await pageFit(on, changed, '2', '2', n,
      { chosen: () => fs.appendFileSync(changed, '1 2 3\n') });
    check(shown.failed && shown.message === "can't open data file"
      && shown.reasons.some((r) => r.includes('I/O error')),
    `a file changed after it was chosen, ${where}: the program's read error`,
    `shown: ${JSON.stringify(shown)}`.slice(0, 2000));
  }

  // A long file: progress on the way, and the native result.
  const million = path.join(outFolder, 'million.dat');
  writeLines(million, 1_000_000, 3, 7);
  const nativeMillion = nativeRun(million, '3', '3');
  const long = await pageFit(page, million, '3', '3', 1, { watch: true });
  sameRun('10^6 lines', long, nativeMillion);
  // Isolated, its pieces go through the helper threads while the worker's
  // own thread writes ZANFO.OUT: on two threads, one helper, and on all.
  for (const n of [...new Set([2, threads])]) {
    sameRun(`10^6 lines, threaded build on ${n}`, await pageFit(page, million, '3', '3', n),
      nativeMillion);
  }
  const between = long.progress.filter((p) => p > 0 && p < 100);
  check(between.length > 0, '10^6 lines: the bar shows progress between 0 and 100',
    `seen: ${[...new Set(long.progress)].join(' ')}`);

  // Cancel: a long fit stops with the program's message, and the page
  // fits again after it.
  const long3 = path.join(outFolder, 'three_million.dat');
  writeLines(long3, 3_000_000, 3, 11);
  const input = await page.$('#file');
  await page.bringToFront();
  await input.uploadFile(long3);
  await page.$eval('#nc', (e) => { e.value = '3'; });
  await page.$eval('#no', (e) => { e.value = '3'; });
  await page.$eval('#threads', (e) => { e.value = '1'; });
  await page.click('#fit');
  await page.waitForFunction(() => document.getElementById('progress').value > 0,
    { timeout: 120_000 });
  await page.focus('#cancel');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('failure').hidden
    || !document.getElementById('results').hidden, { timeout: 120_000 });
  const stopped = await page.evaluate(() => ({
    failed: !document.getElementById('failure').hidden,
    message: document.getElementById('failure-message').textContent,
    reasons: [...document.querySelectorAll('#failure-reasons li')].map((l) => l.textContent),
  }));
  check(stopped.failed && stopped.reasons.length > 0, 'Cancel stops the fit, with a reason',
    JSON.stringify(stopped));
  const nativeGood = nativeRun(good, '2', '2');
  sameRun('a fit after Cancel', await pageFit(page, good, '2', '2', threads), nativeGood);

  // The isolated page reads the File through windows that are read ahead
  // and used again: 3 * 10^6 lines are more of them than it keeps, on one
  // thread and on all.
  const nativeLong3 = nativeRun(long3, '3', '3');
  for (const n of [...new Set([1, threads])]) {
    sameRun(`3 * 10^6 lines, threaded build on ${n}`, await pageFit(page, long3, '3', '3', n),
      nativeLong3);
  }

  // Offline: with its server gone, the page loads again from its own copy
  // and fits.
  isolatedServer.server.kill();
  await new Promise((r) => isolatedServer.server.once('exit', r));
  await page.reload({ waitUntil: 'load' });
  check(await page.evaluate(() => self.crossOriginIsolated),
    'offline, the page is still cross-origin isolated');
  sameRun('offline', await pageFit(page, good, '2', '2', threads), nativeGood);
  done = true;
} catch (error) {
  check(false, 'the page tests ran to their end', error.stack || String(error));
} finally {
  clearTimeout(deadline);
  await browser.close();
  for (const s of servers) s.kill();
}
console.log(failures === 0 && done ? 'all page tests passed' : `${failures} page test(s) failed`);
process.exit(failures === 0 && done ? 0 : 1);
