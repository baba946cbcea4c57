// The stand-in tunnel world: panel API, tunnel service and public port on
// 127.0.0.1, and a proxy that leads the program's built-in API host to it.
import http from 'node:http';
import { config } from './config.js';
import { removeFolder, start, stop, tempFolder } from './processes.js';
import { eventually } from './wait.js';

// With realFrp the tunnel is the real frps, and the panel hands out the real
// frpc (the process must then see the world's server name: run it under
// tests/standin/with_tunnel_hosts.sh).
export async function startWorld({ realFrp = false } = {}) {
  const dir = tempFolder('world');
  const tunnel = realFrp ? ['--frpc', `${config.frp}/frpc`, '--frps', `${config.frp}/frps`] : ['--frpc', config.frpc];
  // --watch-stdin: the world also ends when this process does.
  const run = start(config.world, [...tunnel, '--dir', dir, '--api-name', config.apiName, '--watch-stdin']);
  await eventually(() => run.out.includes('\n') || run.child.exitCode !== null, { timeout: 30_000, what: "the world's line" });
  if (!run.out.includes('\n')) throw new Error(`the world didn't start: ${run.err}`);
  const info = JSON.parse(run.out.slice(0, run.out.indexOf('\n')));
  if (!info.proxy_port) throw new Error(`the world has no proxy: ${run.out}`);

  return {
    info,
    tunnelDomain: info.tunnel_domain,
    // What the program needs to reach the world as its public API and tunnel.
    env: {
      HTTPS_PROXY: `http://127.0.0.1:${info.proxy_port}`,
      https_proxy: `http://127.0.0.1:${info.proxy_port}`,
      SSL_CERT_FILE: info.ca_file,
      ...info.frpc_env,
    },
    frpc: info.frpc,
    async faults(patch) {
      return admin(info.admin_port, 'POST', '/faults', patch);
    },
    // Ends the tunnel connection that serves a link, as a network failure would.
    async drop(name) {
      return admin(info.admin_port, 'POST', `/drop?name=${encodeURIComponent(name)}`);
    },
    async resetFaults() {
      return admin(info.admin_port, 'POST', '/reset');
    },
    async stop() {
      run.child.stdin.end();
      await stop(run, 10_000);
      removeFolder(dir);
    },
  };
}

function admin(port, method, target, body) {
  const data = body === undefined ? '' : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: target, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } },
      (res) => {
        let text = '';
        res.setEncoding('utf8').on('data', (d) => (text += d));
        res.on('end', () => (res.statusCode === 200 ? resolve(text ? JSON.parse(text) : null) : reject(new Error(`${method} ${target}: ${res.statusCode} ${text}`))));
      },
    );
    req.on('error', reject);
    req.end(data);
  });
}

// A visitor opening a link: a plain request to the world's public port with
// the link's host name. Answers status, headers and body.
// `from`: the visitor's own address, any of 127.0.0.0/8; `headers`: fields
// of its own.
export function visit(world, name, target = '/', method = 'GET', from = undefined, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: world.info.public_port, method, path: target, localAddress: from, headers: { Host: `${name}.${world.tunnelDomain}`, Connection: 'close', ...headers } },
      (res) => {
        let body = '';
        res.setEncoding('utf8').on('data', (d) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
      },
    );
    req.setTimeout(15_000, () => req.destroy(new Error(`visit ${target}: no answer`)));
    req.on('error', reject);
    req.end();
  });
}

// A visitor sending a request with a body through a link. Answers status,
// headers and body.
export function send(world, name, { method = 'POST', target = '/', headers = {}, body = '' } = {}) {
  const data = Buffer.isBuffer(body) ? body : Buffer.from(body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: world.info.public_port,
        method,
        path: target,
        headers: { Host: `${name}.${world.tunnelDomain}`, Connection: 'close', 'Content-Length': data.length, ...headers },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8').on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.setTimeout(30_000, () => req.destroy(new Error(`${method} ${target}: no answer`)));
    req.on('error', reject);
    req.end(data);
  });
}
