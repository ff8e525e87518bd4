import { PATHS, encodeFields, outcomeOf } from '../../../webroot/js/wire.js';

// A clock and a transport for the page's modules, driven by the tests: time passes only when a test
// says so, and every request waits for the answer the test gives it.

// Lets the promise callbacks that are due run.
export const settle = () => new Promise(resolve => setImmediate(resolve));

export class FakeClock {
  constructor() {
    this.time = 0;
    this.timers = new Map();
    this.nextHandle = 1;
  }

  now() { return this.time; }
  // Wall-clock time runs with the clock, from some day in 2026.
  wall() { return 1.78e12 + this.time + (this.wallOffset || 0); }

  setTimeout(callback, ms) {
    const handle = this.nextHandle++;
    this.timers.set(handle, { at: this.time + Math.max(0, ms), callback, order: handle });
    return handle;
  }

  clearTimeout(handle) { this.timers.delete(handle); }

  // Moves the time on by ms, running every timer that falls due on the way, in time order, and what
  // their promises do.
  async advance(ms) {
    const end = this.time + ms;
    await settle();
    for (;;) {
      const due = [...this.timers.entries()].filter(([, t]) => t.at <= end)
        .sort(([, a], [, b]) => a.at - b.at || a.order - b.order)[0];
      if (!due) break;
      const [handle, timer] = due;
      this.timers.delete(handle);
      this.time = timer.at;
      timer.callback();
      await settle();
    }
    this.time = end;
    await settle();
  }
}

// Requests as the PC would get them, through the wire's interface. By default each waits until the test
// answers it; `auto` answers every new request at once with the status it returns for it (or leaves it
// waiting when it returns null). A request given up on (its signal aborted) ends as the browser's fetch
// would: status 0.
export class FakeTransport {
  constructor(clock) {
    this.clock = clock;
    this.requests = [];
    this.auto = null;
  }

  send(route, fields, { signal, keepalive = false } = {}) {
    return new Promise(resolve => {
      const body = encodeFields(fields);
      const request = { route, path: PATHS[route], body, params: new URLSearchParams(body), options: { keepalive },
                        at: this.clock.now(), done: false };
      request.finish = status => {
        if (request.done) return;
        request.done = true;
        request.status = status;
        request.endedAt = this.clock.now();
        resolve(outcomeOf(route, status));
      };
      signal?.addEventListener('abort', () => request.finish(0));
      this.requests.push(request);
      const status = this.auto ? this.auto(request) : null;
      if (status !== null && status !== undefined) queueMicrotask(() => request.finish(status));
    });
  }

  // Input requests only (not the probes that ask whether the PC is there).
  get inputs() { return this.requests.filter(r => !r.params.has('probe')); }
  get probes() { return this.requests.filter(r => r.params.has('probe')); }
  get open() { return this.requests.filter(r => !r.done); }

  async answer(status, request = this.open[0]) {
    if (!request) throw new Error('no request is waiting for an answer');
    request.finish(status);
    await settle();
  }
}
