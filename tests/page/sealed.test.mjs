// The page's requests as someone on the Wi-Fi sees them: the page opened from the QR code's own address
// through a proxy that keeps every byte each way, typing, keys and touchpad input sent, and then the
// bytes searched for what was typed and for the key in every form they could take. Captures sent again
// (as they were, and changed) straight to the server type nothing; a reload, two tabs, a duplicated tab
// and a second phone each work, and no (key, nonce) pair is used twice.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { AnswerProxy, PageServer, launchBrowser, waitFor } from './harness.mjs';
import { base64UrlDecode, base64UrlEncode } from '../../webroot/js/seal.js';

// Unique texts, so that no match can be an accident: non-ASCII in each, a space (a "+" in a form).
const word = () => randomBytes(6).toString('hex');
const TEXTS = [
  'Pässwörd ünïcode ' + word(),
  'пароль 密码 🔑 ' + word(),
  'plain ascii text ' + word(),
];
const PRIVATE_TEXT = 'hunter2 sécret ' + word();

// Every form a text (or the key's bytes) could take in a request or an answer.
function needles(bytes, label) {
  const text = bytes.toString('utf8');
  const forms = [[label + ' as bytes', bytes]];
  if (Buffer.from(text, 'utf8').equals(bytes)) {
    const percent = encodeURIComponent(text);
    forms.push([label + ' percent-encoded', Buffer.from(percent)]);
    forms.push([label + ' percent-encoded, lower case', Buffer.from(percent.replace(/%[0-9A-F]{2}/g, m => m.toLowerCase()))]);
    forms.push([label + ' as a form field', Buffer.from(new URLSearchParams({ x: text }).toString().slice(2))]);
    forms.push([label + ' UTF-16LE', Buffer.from(text, 'utf16le')]);
    forms.push([label + ' JSON', Buffer.from(JSON.stringify(text).slice(1, -1))]);
    forms.push([label + ' JSON, escaped', Buffer.from(text.replace(/[^\x20-\x7e]/g, c => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')))]);
  }
  // base64 and base64url at the three offsets a text can start at within a 3-byte group: the characters
  // that only its bytes decide.
  for (let offset = 0; offset < 3; offset++) {
    const encoded = Buffer.concat([Buffer.alloc(offset), bytes]).toString('base64');
    const middle = encoded.slice(Math.ceil((offset * 8) / 6), Math.floor(((offset + bytes.length) * 8) / 6));
    forms.push([label + ' base64 at ' + offset, Buffer.from(middle)]);
    forms.push([label + ' base64url at ' + offset, Buffer.from(middle.replace(/\+/g, '-').replace(/\//g, '_'))]);
  }
  return forms;
}

// Every byte the proxy saw: request lines, headers and bodies, and the answers.
function wireBytes(proxy) {
  return proxy.requests.map(r => Buffer.concat([
    Buffer.from(r.method + ' ' + r.path + '\n' + r.headers + '\n\n'), r.bodyBytes,
    Buffer.from('\n' + (r.status ?? '') + '\n' + (r.answerHeaders ?? '') + '\n\n'), r.answer ?? Buffer.alloc(0),
  ]));
}

const sealedOf = body => base64UrlDecode(new URLSearchParams(body).get('s') || '');
const counterOf = bytes => Number(bytes.readBigUInt64BE(18));

describe('sealed requests on the wire', () => {
  const server = new PageServer();
  let proxy;
  let phone;
  let otherPhone;
  const pages = [];

  before(async () => {
    await server.start();
    proxy = new AnswerProxy(server.origin);
    await proxy.start();
    phone = await launchBrowser();
  });

  after(async () => {
    if (otherPhone) await otherPhone.close();
    if (phone) await phone.close();
    if (proxy) await proxy.close();
    await server.close();
  });

  // The QR code's own address, with the proxy in front of the server.
  const qrAddress = () => proxy.origin + '/?token=' + server.token + '#k=' + server.key;

  async function open(context, url = qrAddress(), init = null) {
    const page = await context.newPage();
    if (init) await page.addInitScript(init.script, init.arg);
    await page.goto(url);
    pages.push(page);
    return page;
  }
  const state = page => page.evaluate(() => document.body.dataset.state);
  const connected = page => waitFor(async () => (await state(page)) === 'connected', 'the page to be connected');

  async function sendText(page, text, { privately = false } = {}) {
    const mark = server.mark();
    await page.getByLabel('Text to send to the PC').fill(text);
    if (privately) await page.getByRole('button', { name: 'Private', exact: true }).click();
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await waitFor(() => server.inputsSince(mark).map(e => e.text ?? '').join('') === text, 'the text ' + text);
  }

  test('opened from the QR code, the page keeps the key for the tab and takes it out of the address', async () => {
    const page = await open(phone.context);
    await connected(page);
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.equal(await page.evaluate(() => location.href), proxy.origin + '/?token=' + server.token);
    // The tab's history entry is the address without the key: back and forward again land on it.
    await page.goBack();
    await page.goForward();
    assert.equal(page.url(), proxy.origin + '/?token=' + server.token);
    await connected(page);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('vantoro.key')), server.key);
    assert.equal(await page.evaluate(() => localStorage.getItem('vantoro.key')), null);
  });

  test('texts, a private text, keys and touchpad input arrive sealed; a private text is kept nowhere on the phone', async () => {
    const page = pages[0];
    await page.getByRole('switch', { name: 'Keep a history on this phone' }).check();
    for (const text of TEXTS) await sendText(page, text);
    const lock = page.getByRole('button', { name: 'Private', exact: true });
    await sendText(page, PRIVATE_TEXT, { privately: true });
    assert.equal(await lock.getAttribute('aria-pressed'), 'false', 'the lock turns off after Send');
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.ok(!stored.includes(PRIVATE_TEXT.split(' ')[1]), 'the private text is stored on the phone');
    assert.ok(stored.includes(JSON.stringify(TEXTS[0]).slice(1, -1)), 'the history keeps the other texts');

    const mark = server.mark();
    await page.locator('.keygrid').getByRole('button', { name: 'Enter', exact: true }).click();
    await page.getByRole('button', { name: 'Undo Ctrl+Z' }).click();
    await page.evaluate(() => document.activeElement?.blur());  // the key strip gives way to the views
    await page.setViewportSize({ width: 360, height: 740 });
    await page.getByRole('button', { name: 'Touchpad', exact: true }).click();
    await page.getByRole('button', { name: 'Left click' }).click();
    const pointer = () => server.inputsSince(mark).flatMap(e => e.pointer ?? []);
    await waitFor(() => pointer().includes('button:left,up'), 'the keys and the click');
    const got = server.inputsSince(mark);
    assert.deepEqual(got.slice(0, 2), [{ key: 13 }, { key: 90, mods: 'ctrl' }]);
    assert.deepEqual(pointer(), ['button:left,down', 'button:left,up']);
    await page.getByRole('button', { name: 'Keyboard', exact: true }).click();
  });

  test('a reload, a second tab, a duplicated tab and a second phone each work, each in a session of its own', async () => {
    const first = pages[0];
    await first.reload();
    await connected(first);
    await sendText(first, 'after a reload ' + word());

    const second = await open(phone.context);
    await connected(second);
    await sendText(second, 'second tab ' + word());

    // A duplicated tab: the browser copies the tab's session storage into the new one and loads its
    // address, which no longer has the key in it.
    const kept = await first.evaluate(() => JSON.stringify({ ...sessionStorage }));
    const duplicate = await open(phone.context, proxy.origin + '/?token=' + server.token, {
      script: entries => { if (!sessionStorage.length) for (const [k, v] of Object.entries(JSON.parse(entries))) sessionStorage.setItem(k, v); },
      arg: kept,
    });
    await connected(duplicate);
    await sendText(duplicate, 'duplicated tab ' + word());
    await sendText(first, 'first tab again ' + word());

    otherPhone = await launchBrowser({ colorScheme: 'dark' });
    const third = await open(otherPhone.context);
    await connected(third);
    await sendText(third, 'another phone ' + word());
    await sendText(second, 'second tab again ' + word());

    const opens = proxy.requests.filter(r => r.method === 'POST' && sealedOf(r.body)?.[1] === 0x4f);
    assert.ok(opens.length >= 5, 'one open per page load: ' + opens.length);
  });

  test('no typed text and not the key shows in any byte on the wire', () => {
    const bytes = wireBytes(proxy);
    assert.ok(bytes.length > 20);
    const secret = Buffer.from(base64UrlDecode(server.key));
    const forms = [
      ...[...TEXTS, PRIVATE_TEXT].flatMap((text, i) => needles(Buffer.from(text), 'text ' + i)),
      // Parts of a text too: a word of it.
      ...[...TEXTS, PRIVATE_TEXT].map(text => ['a word of ' + text, Buffer.from(text.split(' ').at(-1))]),
      ...needles(secret, 'the key'),
      ['the key as the fragment has it', Buffer.from(server.key)],
    ];
    for (const [name, needle] of forms) {
      assert.ok(needle.length >= 8, name);
      for (const [i, recorded] of bytes.entries()) {
        assert.ok(!recorded.includes(needle), name + ' in ' + proxy.requests[i].method + ' ' + proxy.requests[i].path);
      }
    }
  });

  test('no (key, nonce) pair is used twice: sessions, directions and counters', () => {
    const seen = new Set();
    const note = (pair, where) => {
      assert.ok(!seen.has(pair), pair + ' twice (' + where + ')');
      seen.add(pair);
    };
    let requests = 0;
    for (const r of proxy.requests.filter(e => e.method === 'POST')) {
      const sent = sealedOf(r.body);
      assert.ok(sent, 'a POST that is not sealed: ' + r.body.slice(0, 40));
      if (sent[1] === 0x4f) {
        note('open ' + Buffer.from(sent.subarray(18, 30)).toString('hex'), r.path);
      } else {
        note(Buffer.from(sent.subarray(2, 18)).toString('hex') + ' page ' + counterOf(Buffer.from(sent)), r.path);
        requests++;
      }
      if (r.status === 200 && r.answer?.length) {
        const answer = Buffer.from(base64UrlDecode(r.answer.toString()));
        note(answer.subarray(2, 18).toString('hex') + ' pc ' + counterOf(answer), r.path);
      }
    }
    assert.ok(requests > 12, 'requests ' + requests);
  });

  test('captures sent again straight to the server, as they were or changed, type nothing', async () => {
    const captured = proxy.requests.filter(r => r.method === 'POST' && r.status === 200);
    assert.ok(captured.length > 15);
    const post = (path, body) => fetch(server.origin + path, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body,
    }).then(async r => ({ status: r.status, body: await r.text() }));
    const mark = server.mark();
    const answers = [];
    for (const r of captured) {
      // As it was: an exact repeat gets its remembered answer, or a refusal; nothing is done again.
      answers.push(await post(r.path, r.body));
      const sealed = Buffer.from(sealedOf(r.body));
      // One byte changed in each part: version, form, session, counter, the sealed text, the tag.
      for (const at of [0, 1, 2, 17, 18, 25, 26, sealed.length - 17, sealed.length - 1]) {
        const changed = Buffer.from(sealed);
        changed[at] ^= 0x01;
        answers.push(await post(r.path, 's=' + base64UrlEncode(changed)));
      }
      answers.push(await post(r.path, 's=' + base64UrlEncode(sealed.subarray(0, sealed.length - 1))));
      answers.push(await post(r.path, 's=' + base64UrlEncode(Buffer.concat([sealed, Buffer.of(0)]))));
    }
    const changedAnswers = answers.filter((_, i) => i % 12 !== 0);
    // And what a listener could make of the token it read: plain requests, refused by default.
    const token = '?token=' + server.token;
    for (const [path, body] of [['/input', 'text=typed+by+a+listener&id=l.1'], ['/key', 'vk=91&id=l.2'],
                                ['/pointer', 'ev=button%3Aleft%2Cclick&id=l.3'], ['/input', 'text=x&token=' + server.token]]) {
      const refused = await post(path + (body.includes('token=') ? '' : token), body);
      assert.equal(refused.status, 403, path + ' ' + body);
    }
    assert.ok(changedAnswers.every(a => a.status === 403), JSON.stringify(changedAnswers.filter(a => a.status !== 403).slice(0, 3)));
    // A moment for anything the server might still hand to the window, then: nothing.
    await post('/key?token=' + server.token, 's=' + base64UrlEncode(Buffer.alloc(60)));
    await waitFor(() => server.events.slice(mark).some(e => e.log), 'the server to log the last refusal', 10_000).catch(() => {});
    assert.deepEqual(server.inputsSince(mark), []);
  });

  test('a page opened without the key says to scan the QR code again and sends nothing', async () => {
    // A proxy of its own: the other pages still check the connection through the first one.
    const proxy = new AnswerProxy(server.origin);
    await proxy.start();
    const browser = await launchBrowser();
    try {
      for (const url of [proxy.origin + '/?token=' + server.token, proxy.origin + '/?token=' + server.token + '#k=short']) {
        const before = proxy.requests.length;
        const page = await browser.context.newPage();
        await page.goto(url);
        await waitFor(async () => (await state(page)) === 'expired', 'the page to give up');
        assert.equal(await page.locator('#alert-title').textContent(), 'Scan the QR code again');
        assert.match(await page.locator('#alert-text').textContent(), /Scan the QR code that Vantoro shows now/);
        assert.equal(await page.evaluate(() => location.hash), '');
        await page.getByLabel('Text to send to the PC').fill('not to be sent');
        assert.ok(await page.getByRole('button', { name: 'Send', exact: true }).isDisabled());
        await page.evaluate(() => window.dispatchEvent(new Event('online')));
        await page.waitForTimeout(0);
        assert.deepEqual(proxy.requests.slice(before).filter(r => r.method !== 'GET').map(r => r.path), []);
        await page.close();
      }
      assert.ok(proxy.requests.filter(r => r.method === 'GET').length >= 4, 'the pages were loaded through the proxy');
    } finally {
      await browser.close();
      await proxy.close();
    }
  });
});
