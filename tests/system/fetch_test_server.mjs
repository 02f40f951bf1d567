// Pages for the fetch_url tests, over http and https on 127.0.0.1.
// Usage: node fetch_test_server.mjs CERT_FILE KEY_FILE
// Prints "http=PORT https=PORT" once both listen; ends when stdin closes.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const [certFile, keyFile] = process.argv.slice(2);
const stalled = new Set();

function page(res, status, type, body) {
  const headers = type ? { 'Content-Type': type } : {};
  res.writeHead(status, { ...headers, 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

// Writes a chunked reply's head and `start`, then `total` bytes of `block`
// repeated, a megabyte at a time as the reader takes them, then `end`, unless
// the connection has closed.
function endless(socket, start, block, total, end) {
  socket.write('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n' + start);
  const piece = Buffer.from(block.repeat(Math.ceil(1024 * 1024 / block.length)));
  let sent = 0;
  const more = () => {
    while (sent < total && !socket.destroyed) {
      sent += piece.length;
      if (!socket.write(piece)) return socket.once('drain', more);
    }
    if (!socket.destroyed) socket.end(end);
  };
  socket.on('error', () => {});
  more();
}

// Writes a byte every 50 ms until the connection closes.
function drip(stream, byte) {
  const timer = setInterval(() => stream.write(byte), 50);
  stream.on('close', () => clearInterval(timer));
  (stream.socket ?? stream).on('close', () => clearInterval(timer));
}

function handle(req, res) {
  const url = new URL(req.url, 'http://x');
  const seen = `${req.method} ${req.headers.host} ${req.headers['user-agent']} ${req.headers.connection} ${req.headers['accept-encoding'] ?? 'none'}`;
  switch (url.pathname) {
    case '/page':
      return page(res, 200, 'text/html; charset=utf-8',
        '<html><head><title>Hidden title</title><style>p { color: red }</style></head><body>' +
        '<h1>Hello  &amp; welcome</h1><p>First   line<br>second line</p><script>var x = 1;</script>' +
        '<template>not shown</template><div>Caf&eacute; &lt;ok&gt;</div></body></html>');
    case '/seen':
      return page(res, 200, 'text/plain', seen);
    case '/x':
      return page(res, 404, 'text/html', '<html><body><p>Nothing lives here.</p></body></html>');
    case '/image':
      return page(res, 200, 'Image/PNG', Buffer.alloc(1234, 7));
    case '/long':
      return page(res, 200, 'text/plain', 'abcde'.repeat(5000));
    case '/big':
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 11 * 1024 * 1024 });
      return res.end(Buffer.alloc(11 * 1024 * 1024, 'z'));
    case '/chunked':
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.write('<p>first chunk</p>');
      return setTimeout(() => res.end('<p>second chunk</p>'), 50);
    case '/untyped':
      res.writeHead(200, { 'Content-Length': 19 });
      return res.end('<b>bold</b>   text ');
    case '/json':
      return page(res, 200, 'application/json', '{"a": 1}');
    case '/latin1':
      return page(res, 200, 'text/plain', Buffer.from([0x63, 0x61, 0x66, 0xe9]));
    case '/empty':
      return page(res, 200, 'text/html', '<html><head><title>x</title></head><body> </body></html>');
    case '/stall':
      stalled.add(res);
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 100 });
      return res.write('partial');
    case '/drip-headers': {
      // A header that never ends, one byte at a time.
      const socket = res.socket;
      socket.write('HTTP/1.1 200 OK\r\nX-Slow: ');
      return drip(socket, 'a');
    }
    case '/trailers':
      // Trailer fields after a chunked body of "hello".
      return endless(res.socket, '5\r\nhello\r\n0\r\n', `X-Trailer: ${'t'.repeat(1000)}\r\n`,
                     Number(url.searchParams.get('mb') ?? 1) * 1024 * 1024, '\r\n');
    case '/zeros':
      // A chunk of "hello" whose size is written after that many zeros.
      return endless(res.socket, '', '0', Number(url.searchParams.get('mb') ?? 1) * 1024 * 1024,
                     '5\r\nhello\r\n0\r\n\r\n');
    case '/drip-body':
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 1000000 });
      return drip(res, 'b');
    case '/drip-chunk-extension': {
      // A chunk whose extension never ends.
      const socket = res.socket;
      socket.write('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n5;x=');
      return drip(socket, 'c');
    }
    case '/nested-div':
      return page(res, 200, 'text/html', '<div>'.repeat(39000) + 'deep' + '</div>'.repeat(39000));
    case '/many-links':
      return page(res, 200, 'text/html', '<a>x'.repeat(10 * 1024 * 1024 / 4));
    case '/redirect':
      res.writeHead(Number(url.searchParams.get('status') ?? 302), { Location: url.searchParams.get('to') });
      return res.end();
    case '/loop': {
      const n = Number(url.searchParams.get('n') ?? 0);
      res.writeHead(302, { Location: n > 0 ? `/loop?n=${n - 1}` : '/page' });
      return res.end();
    }
    default:
      return page(res, 500, 'text/plain', 'unknown path');
  }
}

const plain = http.createServer(handle);
const secure = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) }, handle);
plain.listen(0, '127.0.0.1', () => {
  secure.listen(0, '127.0.0.1', () => {
    process.stdout.write(`http=${plain.address().port} https=${secure.address().port}\n`);
  });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
