// Shared pieces of the page tests: the real server (tests/tools/page_server.cpp) under Wine for a Windows
// build folder, or natively for a Linux one, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(repoRoot, process.env.VANTORO_BUILD_DIR || 'build');
export const chromiumPath = process.env.VANTORO_CHROMIUM || '/usr/bin/chromium';
export const screenshotDir = path.join(buildDir, 'page-screenshots');

// What the build folder was configured for: 'windows' (the default) or 'linux' (-DVANTORO_PLATFORM=linux).
export const platform = (() => {
  try {
    const cache = readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
    return cache.match(/^VANTORO_PLATFORM:\w*=(\w+)$/m)?.[1] ?? 'windows';
  } catch (_) {
    return 'windows';
  }
})();

// Wine on a busy two-core machine is slow to start; these bound waits, they do not pace the tests.
export const LONG_WAIT = 60_000;

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-quic', '--disable-sync',
];

export function windowsPath(linuxPath) {
  return 'Z:' + path.resolve(linuxPath).replace(/\//g, '\\');
}

export async function waitFor(condition, what, timeout = LONG_WAIT) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}

// page_server (.exe under Wine, or the native Linux one): starts the server on a free loopback port with the
// web root the build laid out and reports, one JSON line each, its state changes and every text, key and pointer
// request the window pops.
export class PageServer {
  constructor() {
    this.events = [];
    this.exited = false;
  }

  // The web root as the build lays it out (the repository's webroot/ with the third-party modules in
  // js/lib/), made with page_server.
  async start(webRoot = path.join(buildDir, 'webroot')) {
    const exe = path.join(buildDir, 'tests', platform === 'linux' ? 'page_server' : 'page_server.exe');
    if (!existsSync(exe)) throw new Error(exe + ' is missing: build the page_server target first');
    this.process = platform === 'linux'
      ? spawn(exe, [path.resolve(webRoot)], { stdio: ['pipe', 'pipe', 'inherit'] })
      : spawn('bash', [path.join(repoRoot, 'cmake', 'wine-run.sh'), exe, windowsPath(webRoot)],
              { stdio: ['pipe', 'pipe', 'inherit'] });
    this.process.on('exit', () => { this.exited = true; });
    createInterface({ input: this.process.stdout, crlfDelay: Infinity }).on('line', line => {
      try {
        this.events.push(JSON.parse(line));
      } catch (_) {
        this.events.push({ other: line });  // Wine's own chatter
      }
    });
    await this.waitForRunning(0);
  }

  // Waits for the "Running" line at or after event index `from`; returns the page URL with the token.
  async waitForRunning(from) {
    const event = await waitFor(() => this.exited ? Promise.reject(new Error('page_server exited'))
                                      : this.events.slice(from).find(e => e.state === 'Running' || e.state === 'Error'),
                                'the server to run');
    if (event.state !== 'Running') throw new Error('the server did not start: ' + event.error);
    this.url = event.url;
    this.origin = new URL(event.url).origin;
    this.token = new URL(event.url).searchParams.get('token');
    this.key = new URL(event.url).hash.replace(/^#k=/, '');  // the seal's secret, base64url
    return this.url;
  }

  command(line) { this.process.stdin.write(line + '\n'); }

  async stop() {
    const from = this.events.length;
    this.command('stop');
    await waitFor(() => this.events.slice(from).some(e => e.state === 'Stopped'), 'the server to stop');
  }

  // Starts again on the same port: the server makes a new token, as after a restart on the PC.
  async restart() {
    const from = this.events.length;
    this.command('start');
    return this.waitForRunning(from);
  }

  mark() { return this.events.length; }

  // The texts, keys ({key, mods}) and pointer requests ({pointer: ["move:3,4", ...]}) popped since `mark`,
  // in the order the window got them.
  inputsSince(mark) {
    return this.events.slice(mark).filter(e => 'text' in e || 'key' in e || 'pointer' in e);
  }

  async close() {
    if (!this.process || this.exited) return;
    this.process.stdin.end();
    const exited = await waitFor(() => this.exited, 'page_server to exit', 30_000).catch(() => false);
    if (!exited) this.process.kill();
  }
}

// An HTTP proxy on 127.0.0.1 between the browser and the server, for a PC whose answers come late or
// never. Every request goes on to the server at once (so the PC acts on it); what happens to the answer
// depends on the mode when the request came (the page itself, loaded with GET, always passes):
//   'pass'  it goes back at once;
//   'hold'  it is kept until release() (sent then if the browser still waits for it);
//   'drop'  the connection to the browser is cut instead: the PC got the request, the page sees an error.
// `requests` lists what passed: {method, path (with the query), headers, body, and once answered: status,
// answerHeaders, answer (the answer's body, bytes)}; bodyBytes is the request's body as bytes.
export class AnswerProxy {
  constructor(targetOrigin) {
    this.target = new URL(targetOrigin);
    // 'hold': answers wait for release(); 'drop': none; 'slow': each comes slowMs late; 'forbid': 403 at once
    this.mode = 'pass';
    this.slowMs = 400;
    this.requests = [];
    this.held = [];
    // Connections to the server are kept and used again, as a browser does: a new one for every request
    // would leave the server a pile of closing sockets from 127.0.0.1, the one address every test
    // connects from, and it closes an address's connections beyond 16 at once.
    // An idle one is let go after 2 s, well before the server would close it under a request.
    this.agent = new http.Agent({ keepAlive: true, timeout: 2000 });
  }

  async start() {
    this.server = http.createServer((request, response) => this.forward(request, response));
    await new Promise(resolve => this.server.listen(0, '127.0.0.1', resolve));
    this.origin = 'http://127.0.0.1:' + this.server.address().port;
    return this.origin;
  }

  forward(request, response) {
    const chunks = [];
    request.on('data', c => chunks.push(c));
    request.on('end', () => {
      const body = Buffer.concat(chunks);
      const entry = { method: request.method, path: request.url, headers: request.rawHeaders.join('\n'),
                      body: body.toString('utf8'), bodyBytes: body };
      this.requests.push(entry);
      const mode = request.method === 'POST' ? this.mode : 'pass';  // as it was when the request came
      if (mode === 'forbid') {  // as a PC that was started again answers the old link
        send(response, { status: 403, headers: { 'content-type': 'text/plain' }, body: Buffer.from('Forbidden') });
        return;
      }
      const headers = { ...request.headers, host: this.target.host };
      delete headers.connection;
      const upstream = http.request({ hostname: this.target.hostname, port: this.target.port, path: request.url,
                                      method: request.method, headers, agent: this.agent }, answer => {
        const parts = [];
        answer.on('data', c => parts.push(c));
        answer.on('end', () => {
          const reply = { status: answer.statusCode, headers: answer.headers, body: Buffer.concat(parts) };
          Object.assign(entry, { status: reply.status, answerHeaders: answer.rawHeaders.join('\n'), answer: reply.body });
          if (mode === 'drop') response.destroy();
          else if (mode === 'hold') this.held.push({ response, reply });
          else if (mode === 'slow') setTimeout(() => send(response, reply), this.slowMs);
          else send(response, reply);
        });
      });
      upstream.on('error', () => response.destroy());
      upstream.end(body);
    });
  }

  // Lets the held answers go, late, and passes the next ones at once.
  release() {
    this.mode = 'pass';
    for (const { response, reply } of this.held.splice(0)) send(response, reply);
  }

  async close() {
    this.release();
    if (this.server) {
      this.server.closeAllConnections();
      await new Promise(resolve => this.server.close(resolve));
    }
    this.agent.destroy();
  }
}

function send(response, reply) {
  if (response.destroyed || response.writableEnded) return;  // the browser gave up on it
  const headers = { ...reply.headers };
  delete headers['transfer-encoding'];
  headers['content-length'] = reply.body.length;
  response.writeHead(reply.status, headers);
  response.end(reply.body);
}

// A fresh browser profile each time, removed by close().
export async function launchBrowser({ colorScheme = 'light', deviceScaleFactor = 1 } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'vantoro-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 360, height: 640 },
    deviceScaleFactor,
    isMobile: true,
    hasTouch: true,
    colorScheme,
    locale: 'en-US',
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

export function ensureScreenshotDir() {
  mkdirSync(screenshotDir, { recursive: true });
  return screenshotDir;
}
