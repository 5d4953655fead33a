// What the web benchmarks need, found, made or installed here, or a line saying how:
// tests/web's playwright-core (npm ci there), the desktop build's tables.json and the built site.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The value after `name` on the command line, or `fallback`.
export function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
}

function stop(message) {
  console.error(message);
  process.exit(1);
}

// playwright-core from tests/web, installed there with its lock when missing (no browser of its own:
// the benchmarks drive the system's Chromium).
export function playwright() {
  const tests = path.join(root, 'tests/web');
  const load = () => createRequire(path.join(tests, 'package.json'))('playwright-core');
  try {
    return load();
  } catch {
    console.error('playwright-core is missing: installing it in tests/web (npm ci)');
    try {
      execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], {
        cwd: tests, stdio: 'inherit', env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' },
      });
      return load();
    } catch (e) {
      stop(`cannot install playwright-core (${e.code === 'ENOENT' ? 'npm is missing' : e.message}): ` +
        'tools/setup.sh tools/deps/npm.txt, then cd tests/web && npm ci');
    }
  }
}

// build/host/tables.json, built when missing (a small target; the host preset configured if need be).
export function tables() {
  const file = path.join(root, 'build/host/tables.json');
  if (fs.existsSync(file)) return file;
  console.error('build/host/tables.json is missing: building it (cmake --build build/host --target pokitto_tables)');
  try {
    const opts = { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] };
    if (!fs.existsSync(path.join(root, 'build/host/CMakeCache.txt'))) execFileSync('cmake', ['--preset', 'host'], opts);
    execFileSync('cmake', ['--build', 'build/host', '--target', 'pokitto_tables'], opts);
  } catch {
    stop('cannot build build/host/tables.json: ./run.sh tiltsand --version (installs and builds the desktop build), ' +
      'then cmake --build build/host --target pokitto_tables');
  }
  return file;
}

// The built site, or how to build it (emscripten takes a while; the benchmarks do not start it unasked).
export function site(dir = path.join(root, 'build/web/site')) {
  if (!fs.existsSync(path.join(dir, 'index.html')))
    stop(`${path.relative(process.cwd(), dir) || dir} holds no built page: cmake --preset web && cmake --build build/web ` +
      '(or ./run.sh web once)');
  return dir;
}
