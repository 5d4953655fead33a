// The page's own static server for the benchmarks, on a free port: { server, base } with base the
// address it listens at (a promise). `host` names it in the address: localhost is a secure context, as
// the page is when served over https.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export function startServer(site, host = '127.0.0.1') {
  const server = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', site, '--port', '0', '--quiet'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', d => {
      const m = /listening on [\d.]+:(\d+)/.exec(out += d);
      if (m) resolve(`http://${host}:${m[1]}/`);
    });
    server.on('exit', code => reject(new Error('static server exited with ' + code)));
  });
  return { server, base };
}
