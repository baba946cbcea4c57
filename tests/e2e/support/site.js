// A small local website that writes down every request it gets.
import http from 'node:http';

export async function startSite() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, host: req.headers.host, headers: req.headers });
    const missing = req.url.startsWith('/missing');
    res.writeHead(missing ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(missing ? '<h1>Not here</h1>' : `<h1>The local site</h1><p>${req.url}</p>`);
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
