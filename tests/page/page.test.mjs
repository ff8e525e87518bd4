// The phone page in Debian's Chromium against the real server under Wine: what the user types and taps
// must reach the PC's window exactly and in order, and the page must say when it cannot.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { LONG_WAIT, PageServer, launchBrowser, waitFor } from './harness.mjs';

const EXPIRED_TEXT = 'this link has expired — scan the new QR code on the PC';
const BODY_LIMIT = 8192;

// Adjacent texts joined: how a text was cut into requests does not matter to the user.
function merged(inputs) {
  const out = [];
  for (const e of inputs) {
    const last = out[out.length - 1];
    if ('text' in e && last && 'text' in last) last.text += e.text;
    else out.push({ ...e });
  }
  return out;
}

const text = t => ({ text: t });
const key = k => ({ key: k });

describe('phone page', () => {
  const server = new PageServer();
  let browser;
  let page;
  const requests = [];
  const tokens = new Set();

  before(async () => {
    await server.start();
    tokens.add(server.token);
    browser = await launchBrowser();
    browser.context.on('request', r => requests.push({ url: r.url(), headers: r.headers() }));
  });

  after(async () => {
    if (browser) await browser.close();
    await server.close();
  });

  // A page with an empty history and default options, connected to the server.
  async function openPage({ keepStorage = false } = {}) {
    if (page) await page.close();
    page = await browser.context.newPage();
    await page.goto(server.url);
    if (!keepStorage) {
      await page.evaluate(() => localStorage.clear());
      await page.reload();
    }
    await waitForState('connected');
    return page;
  }

  const box = () => page.getByLabel('Text to send to the PC');
  const sendButton = () => page.getByRole('button', { name: 'Send', exact: true });
  const keyButton = name => page.getByRole('button', { name, exact: true });
  const state = () => page.evaluate(() => document.body.dataset.state);

  async function waitForState(expected, timeout = LONG_WAIT) {
    await waitFor(async () => (await state()) === expected, 'the page state ' + expected, timeout)
      .catch(async error => { error.message += ' (it is ' + await state() + ')'; throw error; });
  }

  // Waits until exactly `expected` (texts merged unless `exact`) has arrived since `mark` and the page
  // has nothing left to send, then checks that nothing more came.
  async function expectInputs(mark, expected, { exact = false } = {}) {
    const actual = () => (exact ? server.inputsSince(mark) : merged(server.inputsSince(mark)));
    await waitFor(() => isDeepStrictEqual(actual(), expected), 'inputs ' + JSON.stringify(expected))
      .catch(() => assert.deepEqual(actual(), expected));
    await waitForState('connected');
    assert.deepEqual(actual(), expected);
  }

  test('loads with its style sheet and script and shows that it is connected', async () => {
    await openPage();
    assert.equal(await page.title(), 'Vantoro');
    assert.equal(await page.locator('#status-text').textContent(), 'Connected');
    // The style sheet applied, the script ran.
    const sendColor = await sendButton().evaluate(b => getComputedStyle(b).backgroundColor);
    assert.notEqual(sendColor, 'rgba(0, 0, 0, 0)');
    assert.equal(await page.locator('meta[name="referrer"]').getAttribute('content'), 'no-referrer');
  });

  test('typed text with emoji, line breaks and tabs arrives exactly', async () => {
    await openPage();
    const mark = server.mark();
    await box().click();
    await page.keyboard.type('Grüße, 世界! 👋🏽🇩🇪 𝄞');
    await page.keyboard.press('Enter');
    await page.keyboard.type('second line');
    await page.keyboard.insertText('\t');
    await page.keyboard.type('after a tab: + % & = ? # / " \' < >');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('  two spaces  ');
    await sendButton().click();
    const expected = 'Grüße, 世界! 👋🏽🇩🇪 𝄞\nsecond line\tafter a tab: + % & = ? # / " \' < >\n\n  two spaces  ';
    await expectInputs(mark, [text(expected)], { exact: true });
    assert.equal(await box().inputValue(), '', 'the box is emptied once the text is on its way');
  });

  test('with "Enter sends", Enter sends and Shift+Enter makes a new line', async () => {
    await openPage();
    await page.getByRole('switch', { name: 'Enter sends' }).check();
    const mark = server.mark();
    await box().click();
    await page.keyboard.type('line one');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('line two 🙂');
    await page.keyboard.press('Enter');
    await expectInputs(mark, [text('line one\nline two 🙂')], { exact: true });
  });

  test('a 20,000-character mixed text arrives whole and in order, as several requests', async () => {
    await openPage();
    const pieces = ['a', 'Z', '7', ' ', '\n', '\t', 'é', 'ß', 'Ω', '日', '本', '한', '😀', '👋🏽', '𝄞',
                    '&', '=', '+', '%', '#', '?', '/', '"', '.', '~'];
    let seed = 12345;
    const chars = [];
    while (chars.length < 20000) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      chars.push(...Array.from(pieces[seed % pieces.length]));
    }
    const long = chars.slice(0, 20000).join('');
    const mark = server.mark();
    await box().fill(long);
    await sendButton().click();
    await waitFor(() => merged(server.inputsSince(mark)).some(e => e.text && e.text.length >= long.length),
                  'the long text');
    await waitForState('connected');
    const chunks = server.inputsSince(mark);
    assert.ok(chunks.every(e => 'text' in e), 'only texts arrived');
    assert.equal(chunks.map(e => e.text).join(''), long);
    assert.ok(chunks.length >= 3, 'sent as several requests, got ' + chunks.length);
    for (const chunk of chunks) {
      const body = Buffer.byteLength('text=' + encodeURIComponent(chunk.text));
      assert.ok(body <= BODY_LIMIT, 'a request body of ' + body + ' bytes');
    }
  });

  test('keys from the bar arrive as their codes, in order, between the texts around them', async () => {
    await openPage();
    const mark = server.mark();
    await box().fill('alpha');
    await sendButton().click();
    const bar = [['Escape', 27], ['Tab', 9], ['Home', 36], ['End', 35], ['Page Up', 33], ['Page Down', 34],
                 ['Up arrow', 38], ['Backspace', 8], ['Delete', 46], ['Left arrow', 37], ['Down arrow', 40],
                 ['Right arrow', 39], ['Enter', 13]];
    // Tapped without waiting: the page must keep the order on its own.
    for (const [name] of bar) await keyButton(name).click();
    await box().fill('omega');
    await sendButton().click();
    await keyButton('Enter').click();
    await expectInputs(mark, [text('alpha'), ...bar.map(([, vk]) => key(vk)), text('omega'), key(13)],
                       { exact: true });
    for (const [name] of bar) {
      const size = await keyButton(name).boundingBox();
      assert.ok(size.width >= 44 && size.height >= 44, name + ' is a large touch target: ' + JSON.stringify(size));
    }
  });

  test('"send as you type" sends committed text, Backspace as the Backspace key, keys in order', async () => {
    await openPage();
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    assert.equal(await sendButton().isVisible(), false, 'no Send button while live');
    const mark = server.mark();
    await box().click();
    await page.keyboard.type('hello 👋');
    await expectInputs(mark, [text('hello 👋')]);
    await page.keyboard.press('Backspace');   // the emoji: one code point, one Backspace
    await page.keyboard.press('Backspace');   // the space
    await expectInputs(mark, [text('hello 👋'), key(8), key(8)]);
    await page.keyboard.type('p!');
    await keyButton('Left arrow').click();    // typed text goes out before the key tapped after it
    await expectInputs(mark, [text('hello 👋'), key(8), key(8), text('p!'), key(37)]);
    assert.equal(await box().inputValue(), 'hellop!');

    await page.getByRole('button', { name: 'Clear the text box' }).click();  // clears here, deletes nothing there
    assert.equal(await box().inputValue(), '');
    await page.keyboard.press('Backspace');   // an empty box: the user means the PC's text
    await page.keyboard.type('x');
    await expectInputs(mark, [text('hello 👋'), key(8), key(8), text('p!'), key(37), key(8), text('x')]);

    await page.getByRole('switch', { name: 'Send as you type' }).uncheck();
    assert.equal(await box().inputValue(), '', 'what was sent live does not stay for a second send');
    await page.waitForTimeout(600);  // longer than the live pause: room for a wrong late send
    await expectInputs(mark, [text('hello 👋'), key(8), key(8), text('p!'), key(37), key(8), text('x')]);
  });

  test('nothing is sent while an input method composes; the committed text is', async () => {
    await openPage();
    const cdp = await page.context().newCDPSession(page);
    const compose = async (...steps) => {
      for (const s of steps) await cdp.send('Input.imeSetComposition', { text: s, selectionStart: s.length, selectionEnd: s.length });
    };
    const imeKey = async code => {  // what an Android keyboard reports during composition
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', windowsVirtualKeyCode: 229, key: 'Process', code });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', windowsVirtualKeyCode: 229, key: 'Process', code });
    };

    // Live typing.
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    let mark = server.mark();
    await box().click();
    await compose('に', 'にほ', 'にほん');
    await imeKey('Enter');
    await imeKey('Backspace');
    await page.waitForTimeout(1500);  // well past the live pause: a wrong send would have gone out
    await keyButton('Escape').click();  // a marker: everything before it has arrived
    await expectInputs(mark, [key(27)], { exact: true });
    await cdp.send('Input.insertText', { text: '日本' });  // commits the composition
    await expectInputs(mark, [key(27), text('日本')], { exact: true });
    await page.getByRole('switch', { name: 'Send as you type' }).uncheck();

    // Compose box with "Enter sends": the Enter that commits a composition does not send.
    await page.getByRole('switch', { name: 'Enter sends' }).check();
    mark = server.mark();
    await box().click();
    await compose('か', 'かな');
    await imeKey('Enter');
    await page.waitForTimeout(800);
    await keyButton('Escape').click();
    await expectInputs(mark, [key(27)], { exact: true });
    await cdp.send('Input.insertText', { text: '仮名' });
    assert.equal(await box().inputValue(), '仮名');
    await page.keyboard.press('Enter');
    await expectInputs(mark, [key(27), text('仮名')], { exact: true });
    await cdp.detach();
  });

  test('the history resends with one tap and survives a reload', async () => {
    await openPage();
    const mark = server.mark();
    for (const t of ['first', 'second\nline']) {
      await box().fill(t);
      await sendButton().click();
    }
    await expectInputs(mark, [text('first'), text('second\nline')], { exact: true });
    const items = page.locator('#history-list .resend-text');
    assert.deepEqual(await items.allTextContents(), ['second ⏎ line', 'first']);

    await page.getByRole('button', { name: 'Send again: first' }).click();
    await expectInputs(mark, [text('first'), text('second\nline'), text('first')], { exact: true });
    assert.deepEqual(await items.allTextContents(), ['first', 'second ⏎ line'], 'resent text moves to the top');

    await page.reload();
    await waitForState('connected');
    await page.getByRole('button', { name: 'Send again: second ⏎ line' }).click();
    await expectInputs(mark, [text('first'), text('second\nline'), text('first'), text('second\nline')],
                       { exact: true });

    await page.getByRole('button', { name: 'Put in the text box: first' }).click();
    assert.equal(await box().inputValue(), 'first');
  });

  test('holding Backspace on the bar repeats it until released, and only it', async () => {
    await openPage();
    const mark = server.mark();
    const backspace = await keyButton('Backspace').boundingBox();
    await page.mouse.move(backspace.x + backspace.width / 2, backspace.y + backspace.height / 2);
    await page.mouse.down();
    await waitFor(() => server.inputsSince(mark).length >= 4, 'repeated Backspace keys');
    await page.mouse.up();
    await waitForState('connected');
    const count = server.inputsSince(mark).length;
    await page.waitForTimeout(600);  // several repeat periods: room for a repeat that did not stop
    await waitForState('connected');
    assert.deepEqual(server.inputsSince(mark), Array(count).fill(key(8)));
  });

  test('a lost connection stops the queue visibly and "Try again" sends what waited, in order', async () => {
    await openPage();
    const mark = server.mark();
    await browser.context.setOffline(true);
    await box().fill('kept');
    await sendButton().click();
    await keyButton('Enter').click();
    await waitFor(() => page.locator('#alert-title').isVisible(), 'the alert');
    await waitForState('unreachable');
    assert.equal(await page.locator('#alert-title').textContent(), 'The PC cannot be reached');
    assert.match(await page.locator('#alert-text').textContent(), /Waiting to be sent: 1 text and 1 key\./);
    assert.deepEqual(server.inputsSince(mark), []);

    await browser.context.setOffline(false);
    await page.getByRole('button', { name: 'Try again' }).click();
    await expectInputs(mark, [text('kept'), key(13)], { exact: true });
    assert.equal(await page.locator('#alert').isVisible(), false);
  });

  test('a stopped server shows "PC unreachable"; after a restart the old link shows that it expired', async () => {
    await openPage();
    const mark = server.mark();
    await server.stop();
    // The page notices by itself, without the user sending anything.
    await waitForState('unreachable');
    assert.equal(await page.locator('#status-text').textContent(), 'PC unreachable');

    await box().fill('sent while stopped');
    await sendButton().click();
    await waitFor(() => page.locator('#resume').isVisible(), 'the Try again button');
    assert.match(await page.locator('#alert-text').textContent(), /Waiting to be sent: 1 text\./);

    // The PC starts the server again: a new token, so this page's link no longer works. Coming back to the
    // page checks the connection at once.
    await server.restart();
    tokens.add(server.token);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitForState('expired');
    assert.equal(await page.locator('#alert-title').textContent(), EXPIRED_TEXT);
    assert.equal(await page.locator('#status-text').textContent(), 'Link expired');
    assert.match(await page.locator('#alert-text').textContent(), /1 text could not be sent\./);
    assert.match(await page.locator('#history-list .resend-meta').first().textContent(), /not sent/);

    // Sending with the expired link does not get through either, and says so.
    await keyButton('Enter').click();
    await box().fill('more');
    await sendButton().click();
    await waitFor(async () => /1 key/.test(await page.locator('#alert-text').textContent()), 'the count of unsent items');
    assert.equal(await page.locator('#alert-title').textContent(), EXPIRED_TEXT);
    assert.deepEqual(server.inputsSince(mark), []);
  });

  test('a link with a wrong token shows the expired message when it sends', async () => {
    // The page of the new link works; the same page after another restart holds a wrong token.
    await openPage();
    const mark = server.mark();
    await server.stop();
    await server.restart();
    tokens.add(server.token);
    await box().fill('wrong token');
    await sendButton().click();
    await waitForState('expired');
    assert.equal(await page.locator('#alert-title').textContent(), EXPIRED_TEXT);
    assert.deepEqual(server.inputsSince(mark), []);
  });

  test('every request went to the PC with a token, and none carried a Referer', () => {
    assert.ok(requests.length > 10);
    for (const r of requests) {
      const url = new URL(r.url);
      assert.equal(url.origin, server.origin, r.url);
      assert.ok(tokens.has(url.searchParams.get('token')), 'token on ' + r.url);
      assert.ok(!r.headers.referer, 'Referer ' + r.headers.referer + ' on ' + r.url);
    }
    const paths = new Set(requests.map(r => new URL(r.url).pathname));
    for (const p of ['/', '/vantoro.css', '/vantoro.js', '/input', '/key']) assert.ok(paths.has(p), p);
  });
});
