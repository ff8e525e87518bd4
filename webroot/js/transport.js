// Requests to the PC: every one carries the access token of the page's own address, and sends no
// cookie and no referrer. The answer's status is all the page needs.

// The status of the answer, or 0 when none came: refused, no network, or no answer within timeoutMs.
// keepalive lets the request outlive the page (it is being closed).
export function createTransport({ token, fetch = globalThis.fetch.bind(globalThis) }) {
  const query = '?token=' + encodeURIComponent(token);
  return {
    async post(path, body, { timeoutMs, keepalive = false }) {
      const controller = new AbortController();
      let timedOut = false;
      const timer = setTimeout(() => { timedOut = true; controller.abort(); }, timeoutMs);
      try {
        const response = await fetch(path + query, {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body,
          cache: 'no-store',
          credentials: 'omit',
          referrerPolicy: 'no-referrer',
          keepalive,
          signal: controller.signal,
        });
        try { await response.arrayBuffer(); } catch (_) { /* the status is all we need */ }
        return { status: response.status, timedOut: false };
      } catch (_) {
        return { status: 0, timedOut };
      } finally {
        clearTimeout(timer);
      }
    },
  };
}

// Request ids: one random part per page load and a running number. The PC forgets ids when it starts
// again, which also ends this page's token, so they only need to be unique within one page.
export function createRequestIds(crypto = globalThis.crypto) {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  const pageKey = Array.from(bytes, b => b.toString(16).padStart(2, '0')).join('');
  let sequence = 0;
  return () => pageKey + '.' + (++sequence).toString(36);
}

export const browserClock = {
  now: () => performance.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: handle => clearTimeout(handle),
};
