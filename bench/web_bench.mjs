// The page against the native program, one run of each, as ratios measured
// in the same run: 10^7 lines at Nc 3, order 3, fitted through the page in
// headless chromium on the one-thread build against ZANFO_THREADS=1 (and on
// one thread of the isolated page, whose reader workers read the File
// ahead), and cross-origin isolated on all threads against the native
// program on all;
// the peak memory of the worker at 10^6 and 10^8 lines; the page's size
// as a server sends it compressed.
//
// Usage: node bench/web_bench.mjs SITE RELEASE_BUILD WORK_FOLDER
//   RELEASE_BUILD holds zanfo and zanfo_generate (the bench preset)
// ZANFO_WEB_BENCH_BIG (default 100000000) sets the lines of the memory run.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const [site, build, work] = process.argv.slice(2).map((p) => path.resolve(p));
const puppeteer = (await import(path.join(root,
  'tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'))).default;
fs.mkdirSync(work, { recursive: true });

function generate(lines) {
  const file = path.join(work, `lines_${lines}.dat`);
  if (!fs.existsSync(file)) {
    const fd = fs.openSync(file, 'w');
    const generator = [path.join(build, 'bench', 'zanfo_generate'),
      path.join(build, 'zanfo_generate')].find((p) => fs.existsSync(p));
    const r = spawnSync(generator, [String(lines), '3', '1'],
      { stdio: ['ignore', fd, 'inherit'] });
    fs.closeSync(fd);
    if (r.status !== 0) {
      fs.rmSync(file);
      throw new Error('zanfo_generate failed');
    }
  }
  return file;
}

function nativeSeconds(file, threads) {
  const folder = fs.mkdtempSync(path.join(work, 'native-'));
  const env = { ...process.env };
  if (threads) env.ZANFO_THREADS = String(threads);
  else delete env.ZANFO_THREADS;
  const start = process.hrtime.bigint();
  const r = spawnSync(path.join(build, 'zanfo'), [file, '3', '3'], { cwd: folder, env });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  fs.rmSync(folder, { recursive: true, force: true });
  if (r.status !== 0) throw new Error('native zanfo failed: ' + r.stdout);
  return seconds;
}

function serve(isolated) {
  const args = [path.join(root, 'tools/serve_web'), '--port', '0', '--seconds', '3600'];
  if (!isolated) args.push('--not-isolated');
  args.push(site);
  const server = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve) => server.stdout.once('data',
    (d) => resolve({ server, url: d.toString().trim() })));
}

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'], protocolTimeout: 3_600_000 });
const servers = [];

// A fit through the page: the seconds of the core's run, and the most the
// worker held at once: its WebAssembly memory (which never shrinks, so its
// size after the run is its peak) and the largest JavaScript heap seen.
// With again, the file is fitted a second time on the same page, and the
// seconds of that fit are given as secondSeconds.
async function pageFit(url, file, threads, { again = false } = {}) {
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.readyState === 'complete');
  await new Promise((r) => setTimeout(r, 1000));
  const worker = page.workers().find((w) => w.url().includes('fit-worker.js'));
  const heapOf = async () => {
    try {
      return (await worker.client.send('Runtime.getHeapUsage')).totalSize;
    } catch (e) {
      return 0;
    }
  };
  let jsPeak = await heapOf();
  const fitOnce = async () => {
    await page.evaluate(() => { document.getElementById('results').hidden = true; });
    await (await page.$('#file')).uploadFile(file);
    await page.$eval('#nc', (e) => { e.value = '3'; });
    await page.$eval('#no', (e) => { e.value = '3'; });
    await page.$eval('#threads', (e, v) => { e.value = v; }, String(threads));
    await page.click('#fit');
    for (;;) {
      const finished = await page.evaluate(() => !document.getElementById('results').hidden
        || !document.getElementById('failure').hidden);
      if (finished) break;
      jsPeak = Math.max(jsPeak, await heapOf());
      await new Promise((r) => setTimeout(r, 250));
    }
    const shown = await page.evaluate(() => ({
      failed: !document.getElementById('failure').hidden,
      message: document.getElementById('failure-message').textContent,
      seconds: Number(document.getElementById('results').dataset.seconds),
      wasm: Number(document.getElementById('results').dataset.memory),
    }));
    if (shown.failed) throw new Error('the page failed: ' + shown.message);
    return shown;
  };
  const shown = await fitOnce();
  const secondSeconds = again ? (await fitOnce()).seconds : undefined;
  await page.close();
  return { ...shown, jsPeak, secondSeconds };
}

const mib = (b) => (b / 1048576).toFixed(1) + ' MiB';
try {
  const plain = await serve(false);
  const isolated = await serve(true);
  servers.push(plain.server, isolated.server);
  const threads = Math.min(16, (await (async () => {
    const p = await browser.newPage();
    await p.goto(isolated.url);
    const n = await p.evaluate(() => navigator.hardwareConcurrency);
    await p.close();
    return n;
  })()));

  const ten = generate(10_000_000);
  const native1 = nativeSeconds(ten, 1);
  const page1 = await pageFit(plain.url, ten, 1, { again: true });
  const isolated1 = await pageFit(isolated.url, ten, 1);
  const nativeAll = nativeSeconds(ten, 0);
  const pageAll = await pageFit(isolated.url, ten, threads, { again: true });
  console.log(`10^7 lines at (3,3), one thread: page ${page1.seconds.toFixed(2)} s, native `
    + `${native1.toFixed(2)} s: ${(page1.seconds / native1).toFixed(2)}x (target <= 2x); `
    + `a second fit on the same page ${(page1.secondSeconds / native1).toFixed(2)}x`);
  console.log(`10^7 lines at (3,3), one thread on the isolated page (the File read ahead): `
    + `page ${isolated1.seconds.toFixed(2)} s: ${(isolated1.seconds / native1).toFixed(2)}x`);
  console.log(`10^7 lines at (3,3), ${threads} threads: page ${pageAll.seconds.toFixed(2)} s, `
    + `native ${nativeAll.toFixed(2)} s: ${(pageAll.seconds / nativeAll).toFixed(2)}x (target <= 3x); `
    + `a second fit on the same page ${(pageAll.secondSeconds / nativeAll).toFixed(2)}x`);

  const small = await pageFit(plain.url, generate(1_000_000), 1);
  const bigLines = Number(process.env.ZANFO_WEB_BENCH_BIG || 100_000_000);
  const bigFile = generate(bigLines);
  const big = await pageFit(plain.url, bigFile, 1);
  const smallIsolated = await pageFit(isolated.url, generate(1_000_000), threads);
  const bigIsolated = await pageFit(isolated.url, bigFile, threads);
  console.log(`worker memory, 10^6 lines: WebAssembly ${mib(small.wasm)}, JavaScript heap `
    + `${mib(small.jsPeak)}`);
  console.log(`worker memory, ${bigLines} lines (${mib(fs.statSync(bigFile).size)} of data): `
    + `WebAssembly ${mib(big.wasm)}, JavaScript heap ${mib(big.jsPeak)}; `
    + `${big.seconds.toFixed(1)} s`);
  // Beside these the isolated page holds its windows of the File, 64 MiB
  // of shared memory whatever the file's size (web/file-windows.js).
  console.log(`isolated, ${threads} threads, worker memory, 10^6 lines: WebAssembly `
    + `${mib(smallIsolated.wasm)}, JavaScript heap ${mib(smallIsolated.jsPeak)}; ${bigLines} `
    + `lines: WebAssembly ${mib(bigIsolated.wasm)}, JavaScript heap ${mib(bigIsolated.jsPeak)}; `
    + `${bigIsolated.seconds.toFixed(1)} s`);

  let gzip = 0;
  let raw = 0;
  const sizes = {};
  for (const name of fs.readdirSync(site)) {
    const bytes = fs.readFileSync(path.join(site, name));
    raw += bytes.length;
    const z = zlib.gzipSync(bytes, { level: 9 }).length;
    sizes[name] = z;
    gzip += z;
  }
  const one = gzip - sizes['zanfo-web-threads.js'] - sizes['zanfo-web-threads.wasm']
    - sizes['zanfo-web-threads.worker.js'];
  const threaded = gzip - sizes['zanfo-web.js'] - sizes['zanfo-web.wasm'];
  console.log(`page size, gzip -9: ${(one / 1024).toFixed(0)} KiB as a plain page loads it, `
    + `${(threaded / 1024).toFixed(0)} KiB isolated, ${(gzip / 1024).toFixed(0)} KiB both builds `
    + `(what the offline copy keeps; ${(raw / 1024).toFixed(0)} KiB uncompressed) (target < 1 MB)`);
} finally {
  await browser.close();
  for (const s of servers) s.kill();
}
