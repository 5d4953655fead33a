// Lighthouse's mobile audit of the web page, five runs (or --runs N) against the page's own static
// server, each on a fresh profile of the system's Chromium (headless): the performance score, the
// layout shift, and the paint and blocking figures behind them, run by run, then the worst of each.
//
//   (cd bench/web && npm ci) && node bench/web/lighthouse.mjs [--runs 5] [--query '?toy=tiltsand'] [--site DIR]
//       after `cmake --build build/web`. Lighthouse's default is the mobile run: a phone's screen, a
//       4x slower CPU and a slow 4G network, all simulated. --site: another build's site (an older
//       commit's, say) in place of build/web/site. Exits 1 when a run gives layout shift
//       above 0.02 or performance below 95.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from './server.mjs';
import { option, root } from './needs.mjs';
import * as chromeLauncher from 'chrome-launcher';
import lighthouse from 'lighthouse';

const runs = Number(option('--runs', 5));
const query = option('--query', '');
const site = path.resolve(option('--site', path.join(root, 'build/web/site')));

if (!fs.existsSync(path.join(site, 'index.html'))) {
  console.error(`no page in ${site}: build the web preset first`);
  process.exit(2);
}
const { server, base } = startServer(site, 'localhost');
const url = (await base) + query;
const rows = [];
try {
  console.log(`Lighthouse ${JSON.parse(fs.readFileSync(path.join(root, 'bench/web/node_modules/lighthouse/package.json'), 'utf8')).version}, ` +
    `mobile, ${runs} runs of ${url}, ${os.cpus()[0].model}`);
  console.log('run  performance  layout shift  first paint  largest paint  blocking  speed index');
  for (let run = 1; run <= runs; ++run) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-lighthouse-'));
    const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    const chrome = await chromeLauncher.launch({ chromePath: process.env.CHROME_PATH || '/usr/bin/chromium', chromeFlags: flags, userDataDir: profile });
    try {
      const result = await lighthouse(url, { port: chrome.port, onlyCategories: ['performance'], output: 'json', logLevel: 'error' });
      const lhr = result.lhr;
      const a = id => lhr.audits[id].numericValue;
      const row = {
        performance: Math.round(lhr.categories.performance.score * 100),
        cls: a('cumulative-layout-shift'), fcp: a('first-contentful-paint'), lcp: a('largest-contentful-paint'),
        tbt: a('total-blocking-time'), si: a('speed-index'),
      };
      rows.push(row);
      console.log(`${String(run).padStart(3)}  ${String(row.performance).padStart(11)}  ${row.cls.toFixed(3).padStart(12)}  ` +
        `${(row.fcp / 1000).toFixed(2).padStart(9)} s  ${(row.lcp / 1000).toFixed(2).padStart(11)} s  ${row.tbt.toFixed(0).padStart(5)} ms  ` +
        `${(row.si / 1000).toFixed(2).padStart(9)} s`);
    } finally {
      await chrome.kill();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
} finally {
  server.kill();
}
const worstScore = Math.min(...rows.map(r => r.performance)), worstShift = Math.max(...rows.map(r => r.cls));
console.log(`worst of ${rows.length}: performance ${worstScore}, layout shift ${worstShift.toFixed(3)}`);
process.exit(worstScore >= 95 && worstShift <= 0.02 ? 0 : 1);
