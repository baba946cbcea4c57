// A small local website that writes down every request it gets, its body
// included.
import http from 'node:http';

export async function startSite() {
  const requests = [];
  // Heads as large as the relay passes, past Node's 16 KiB.
  const server = http.createServer({ maxHeaderSize: 1 << 20 }, (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      requests.push({ method: req.method, url: req.url, host: req.headers.host, headers: req.headers, body });
      answer(req, res, body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    requests,
    async stop() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

function answer(req, res, body) {
  // An API that creates what it is sent and points at it by its own address,
  // as sites do that don't know they are shared.
  if (req.method === 'POST' && req.url.startsWith('/orders')) {
    let order;
    try {
      order = JSON.parse(body.toString('utf8'));
    } catch {
      res.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('not JSON\n');
      return;
    }
    res.writeHead(201, {
      'Content-Type': 'application/json',
      Location: `http://${req.headers.host}/orders/7`,
      'Set-Cookie': 'order=7; Path=/; HttpOnly',
    });
    res.end(JSON.stringify({ id: 7, order }));
    return;
  }
  if (req.url.startsWith('/upload')) {
    res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(`${body.length} bytes\n`);
    return;
  }
  const missing = req.url.startsWith('/missing');
  res.writeHead(missing ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(missing ? '<h1>Not here</h1>' : `<h1>The local site</h1><p>${req.url}</p>`);
}
