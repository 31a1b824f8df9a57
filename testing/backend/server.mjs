// Starts the local backend on 127.0.0.1 and prints one line once every listener is up:
//   {"port": API, "controlPort": CONTROL, "handshakePort": SILENT}
// API serves "/v1/..." and "/desktop-updates/..." over HTTPS; CONTROL serves "/control/..." over
// HTTPS with the same certificate; SILENT accepts TCP connections and never answers.
//
// node server.mjs --certs DIR [--host NAME] [--port N] [--demo] [--access-code HEX]...
//                 [--updates DIR] [--step-ms N] [--draft-polls N] [--parent-stdin]
//
// --certs: where the certificates are (made there by make-certs.sh when missing); --host: the
// backend host name of the build, the sign-in domain (default "localhost"); --port: the API port
// (default: any free one); --demo: every new account starts funded; --access-code: new accounts
// need one of these codes; --updates: a directory served under "/desktop-updates/"; --step-ms:
// time between the queued, submitted and confirmed states of an operation (0: only on
// "/control/advance"); --draft-polls: draft reads answered "not ready" before the assembly;
// --parent-stdin: stop when standard input closes (the starting process has gone).
import { spawnSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { createBackend } from './backend.mjs';
import { createControl } from './control.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));

function options(argv) {
  const o = { host: 'localhost', port: 0, demo: false, accessCodes: [], stepMs: 1500,
    draftPolls: 2, parentStdin: false };
  for (let i = 0; i < argv.length; ++i) {
    const next = () => argv[++i];
    switch (argv[i]) {
      case '--certs': o.certs = next(); break;
      case '--host': o.host = next(); break;
      case '--port': o.port = Number(next()); break;
      case '--demo': o.demo = true; break;
      case '--access-code': o.accessCodes.push(next()); break;
      case '--updates': o.updates = path.resolve(next()); break;
      case '--step-ms': o.stepMs = Number(next()); break;
      case '--draft-polls': o.draftPolls = Number(next()); break;
      case '--parent-stdin': o.parentStdin = true; break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!o.certs) throw new Error('--certs DIR is required');
  return o;
}

const readBody = (req) => new Promise((resolve, reject) => {
  const parts = [];
  req.on('data', (part) => parts.push(part));
  req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  req.on('error', reject);
});

function sendJson(res, status, value, send = (r, body) => r.end(body)) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json',
    'content-length': Buffer.byteLength(text) });
  return send(res, text);
}

// A file of the updates directory, never outside it.
function serveUpdate(res, dir, urlPath, send) {
  let file;
  let ok = false;
  try {
    const name = decodeURIComponent(urlPath.slice('/desktop-updates/'.length));
    file = path.resolve(dir ?? '/nonexistent', name);
    ok = Boolean(dir) && name !== '' && file.startsWith(dir + path.sep) &&
      statSync(file).isFile();
  } catch {
    ok = false;
  }
  if (!ok) return sendJson(res, 404, { error: { code: 'NOT_FOUND' } }, send);
  const bytes = readFileSync(file);
  res.writeHead(200, { 'content-length': bytes.length, 'content-type':
    file.endsWith('.json') ? 'application/json' : 'application/octet-stream' });
  return send(res, bytes);
}

const listen = (server, port) => new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(port, '127.0.0.1', () => resolve(server.address().port));
});

export async function start(o) {
  const made = spawnSync(path.join(HERE, 'make-certs.sh'), [o.certs, o.host], { stdio: 'inherit' });
  if (made.status !== 0) throw new Error('make-certs.sh failed');
  const tls = { key: readFileSync(path.join(o.certs, 'leaf.key')),
    cert: readFileSync(path.join(o.certs, 'leaf.pem')) };
  const backend = createBackend(o);
  const control = createControl();

  const api = https.createServer(tls, (req, res) => serve(req, res).catch((e) => {
    process.stderr.write(`local backend: ${e.stack}\n`);
    res.destroy();
  }));
  async function serve(req, res) {
    const body = await readBody(req);
    control.log.push({ method: req.method, path: req.url,
      headers: Array.from({ length: req.rawHeaders.length / 2 },
        (_, i) => [req.rawHeaders[2 * i], req.rawHeaders[2 * i + 1]]),
      body });
    const send = await control.script(req, res);
    if (!send) return;
    if (req.method === 'GET' && req.url.startsWith('/desktop-updates/')) {
      return serveUpdate(res, o.updates, req.url, send);
    }
    const { status, body: reply } = backend.answer(req.method, req.url, req.headers, body);
    return sendJson(res, status, reply, send);
  }
  api.on('connection', () => { control.stats.connections += 1; });

  const controlServer = https.createServer(tls, async (req, res) => {
    let body = {};
    try {
      const text = await readBody(req);
      if (text) body = JSON.parse(text);
      const answer = await control.handle(req.method, req.url, body, backend);
      if (answer === null) return sendJson(res, 404, { error: { code: 'NOT_FOUND' } });
      sendJson(res, 200, answer);
    } catch (e) {
      sendJson(res, 400, { error: { code: 'BAD_CONTROL_REQUEST', message: String(e) } });
    }
  });

  const silent = new Set();
  const handshake = net.createServer((socket) => {
    control.stats.handshakeConnections += 1;
    silent.add(socket);
    socket.on('close', () => silent.delete(socket));
    socket.on('error', () => {});
  });

  const ports = {
    port: await listen(api, o.port),
    controlPort: await listen(controlServer, 0),
    handshakePort: await listen(handshake, 0),
  };
  const stop = () => {
    control.stop();
    for (const s of silent) s.destroy();
    for (const server of [api, controlServer]) {
      server.close();
      server.closeAllConnections();
    }
    handshake.close();
  };
  return { ports, stop };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const o = options(process.argv.slice(2));
  const { ports, stop } = await start(o);
  // Nothing else is written to standard output, whose reader may be gone after the ready line.
  process.stdout.on('error', () => {});
  process.stdout.write(JSON.stringify(ports) + '\n');
  const quit = () => { stop(); process.exit(0); };
  process.on('SIGTERM', quit);
  process.on('SIGINT', quit);
  if (o.parentStdin) {
    process.stdin.on('end', quit);
    process.stdin.on('close', quit);
    process.stdin.resume();
  }
}
