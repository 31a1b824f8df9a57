// The test control of the local backend: scripted next replies per path (raw, oversized,
// redirected, stalled, closed, delayed, held until released or sent in parts held between), the
// log of the requests received and connection counts. Served only on the control listener, under
// "/control/".

// A hold: requests wait at it until it is released; `arrived` resolves once one waits.
class Hold {
  constructor() {
    this.released = false;
    this.waiting = [];
    this.arrivals = [];
  }
  wait() {
    if (this.released) return Promise.resolve();
    for (const notify of this.arrivals.splice(0)) notify();
    return new Promise((resolve) => this.waiting.push(resolve));
  }
  arrived() {
    if (this.waiting.length) return Promise.resolve();
    return new Promise((resolve) => this.arrivals.push(resolve));
  }
  release() {
    this.released = true;
    for (const go of this.waiting.splice(0)) go();
  }
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function createControl() {
  const scripts = new Map(); // "METHOD path" or "* path" -> queue of behaviours
  const holds = new Map();
  const log = [];
  const stats = { connections: 0, handshakeConnections: 0 };
  const open = new Set();    // responses left hanging, ended when the server stops

  const hold = (name) => {
    if (!holds.has(name)) holds.set(name, new Hold());
    return holds.get(name);
  };

  function take(method, path) {
    for (const key of [`${method} ${path}`, `* ${path}`]) {
      const queue = scripts.get(key);
      if (queue?.length) return queue.shift();
    }
    return null;
  }

  // The API's own body in one piece.
  const whole = (res, body) => res.end(body);

  // The API's own body in `pauses.length + 1` parts of nearly equal size; each part after the
  // first waits at its hold.
  const inParts = (pauses) => async (res, body) => {
    const bytes = Buffer.from(body);
    const cut = (i) => Math.floor((bytes.length * i) / (pauses.length + 1));
    res.write(bytes.subarray(0, cut(1)));
    for (const [i, pause] of pauses.entries()) {
      await hold(pause).wait();
      res.write(bytes.subarray(cut(i + 1), cut(i + 2)));
    }
    res.end();
  };

  // Runs the scripted behaviour for a request; resolves to null when it answered (or dropped)
  // it, else to how the backend's own answer sends its body: send(res, body).
  async function script(req, res) {
    const s = take(req.method, req.url);
    if (!s) return whole;
    if (s.delayMs) await delay(s.delayMs);
    if (s.hold) await hold(s.hold).wait();
    // An interim reply first: 100 Continue, or 103 Early Hints.
    if (s.interim === 100) res.writeContinue();
    if (s.interim === 103) res.writeEarlyHints({ link: '</style.css>; rel=preload; as=style' });
    switch (s.kind) {
      case undefined:
        if (s.status === undefined) return s.pauses ? inParts(s.pauses) : whole;
        res.writeHead(s.status, { 'content-length': Buffer.byteLength(s.body ?? ''),
          ...s.headers });
        res.end(s.body ?? '');
        return null;
      case 'declare': // headers announcing `length` bytes, then nothing
      case 'stall':   // headers announcing ten bytes, then nothing
        res.writeHead(200, { 'content-type': 'application/json',
          'content-length': String(s.kind === 'declare' ? s.length : 10) });
        res.flushHeaders();
        open.add(res);
        res.on('close', () => open.delete(res));
        return null;
      case 'chunked': { // a body of `length` bytes without a declared length
        res.writeHead(s.status ?? 200, { 'content-type': 'application/json' });
        const piece = Buffer.alloc(65_536, 0x61);
        for (let left = s.length; left > 0; left -= piece.length) {
          res.write(left >= piece.length ? piece : piece.subarray(0, left));
        }
        res.end();
        return null;
      }
      case 'redirect':
        res.writeHead(s.status ?? 302, { location: s.location });
        res.end('');
        return null;
      case 'close':
        req.socket.destroy();
        return null;
      default:
        throw new Error(`unknown scripted kind ${s.kind}`);
    }
  }

  // Control requests: every answer is JSON; a bad request answers 400.
  async function handle(method, path, body, backend) {
    const route = `${method} ${path}`;
    switch (route) {
      case 'POST /control/next': {
        const key = `${body.method ?? '*'} ${body.path}`;
        if (!scripts.has(key)) scripts.set(key, []);
        scripts.get(key).push(body);
        return {};
      }
      case 'POST /control/release':
        hold(body.hold).release();
        return {};
      case 'POST /control/arrived':
        await hold(body.hold).arrived();
        return {};
      case 'GET /control/log':
        return { requests: log };
      case 'POST /control/log/clear':
        log.length = 0;
        return {};
      case 'GET /control/stats':
        return stats;
      case 'POST /control/fund': {
        const a = backend.fund(body.address, { z: body.z ?? [], native: body.native ?? '0',
          group: body.group ?? '0' });
        return { address: a.address };
      }
      case 'POST /control/access-codes':
        backend.accessCodes.clear();
        for (const code of body.codes) backend.accessCodes.add(code);
        return {};
      case 'POST /control/route':
        backend.setRouted(body.address, body.routed);
        return {};
      case 'POST /control/settings':
        Object.assign(backend.settings, body);
        return { ...backend.settings };
      case 'POST /control/advance':
        backend.advance();
        return {};
      default:
        return null;
    }
  }

  return {
    script, handle, log, stats,
    // Ends what was left hanging, so that the server can stop.
    stop: () => { for (const res of open) res.destroy(); },
  };
}
