// Drives the C++ test program `signer_probe` (path in the SIGNER_PROBE environment variable):
// one JSON request per line in, one JSON answer per line out.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class Probe {
  constructor() {
    const path = process.env.SIGNER_PROBE;
    assert.ok(path, 'set SIGNER_PROBE to the absolute path of the signer_probe executable');
    this.child = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    this.pending = [];
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.pending.shift().resolve(JSON.parse(line));
    });
    this.child.on('exit', () => {
      for (const p of this.pending.splice(0)) p.reject(new Error('signer_probe exited'));
    });
  }

  // The answer's "ok" object; throws with the signer's message on {"error": ...}.
  async ok(op, fields) {
    const answer = await this.call(op, fields);
    if ('error' in answer) throw new Error(`${op}: ${answer.error}`);
    return answer.ok;
  }

  // The raw answer: {"ok": {...}} or {"error": "message"}.
  call(op, fields) {
    return new Promise((resolve, reject) => {
      this.pending.push({ resolve, reject });
      this.child.stdin.write(JSON.stringify({ op, ...fields }) + '\n');
    });
  }

  // Ends the probe and returns its exit code.
  async close() {
    this.child.stdin.end();
    return this.exited;
  }
}
