// The phone page in Debian's Chromium against the real server under Wine: what the user types and taps
// must reach the PC's window exactly, once and in order, and the page must say when it cannot.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { AnswerProxy, LONG_WAIT, PageServer, launchBrowser, waitFor } from './harness.mjs';
import { createSealedReader } from './sealed-reader.mjs';

const BODY_LIMIT = 8192;

// Adjacent texts joined and repeated keys counted one by one: how a text was cut into requests, and how
// many presses of a key went in one request, does not matter to the user.
function merged(inputs) {
  const out = [];
  for (const e of inputs) {
    const last = out[out.length - 1];
    if ('text' in e && last && 'text' in last) {
      last.text += e.text;
    } else if ('key' in e) {
      const { repeat = 1, ...press } = e;
      for (let i = 0; i < repeat; i++) out.push({ ...press });
    } else {
      out.push({ ...e });
    }
  }
  return out;
}

const text = t => ({ text: t });
const key = (k, mods) => (mods ? { key: k, mods } : { key: k });

// The keys of the grid: accessible name and code.
const GRID = [['Esc (Escape)', 27], ['Tab', 9], ['Home', 36], ['End', 35], ['PgUp (Page Up)', 33],
              ['PgDn (Page Down)', 34], ['Up arrow', 38], ['Backspace', 8], ['Del (Delete)', 46],
              ['Left arrow', 37], ['Down arrow', 40], ['Right arrow', 39], ['Enter', 13]];
// The strip docked above the phone's keyboard, left to right.
const STRIP = [['Esc (Escape)', 27], ['Tab', 9], ['Left arrow', 37], ['Up arrow', 38], ['Down arrow', 40],
               ['Right arrow', 39], ['Backspace', 8], ['Enter', 13]];

// Runs in the page before its scripts: notes every request it makes (with its keepalive flag and time),
// lets animation frames come at `frameRate` per second (a 120 Hz phone), and can hide the page as a
// browser does with a page in the background: no more animation frames, document.hidden, the event.
function watchPage({ frameRate = 0 } = {}) {
  window.vantoroFetches = [];
  const originalFetch = window.fetch;
  window.fetch = function (url, init = {}) {
    window.vantoroFetches.push({ path: String(url).split('?')[0], body: String(init.body || ''),
                                 keepalive: !!init.keepalive, at: performance.now() });
    return originalFetch.call(this, url, init);
  };
  const frames = { paused: false };
  const realFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = frameRate
    ? callback => setTimeout(() => { if (!frames.paused) callback(performance.now()); }, 1000 / frameRate)
    : callback => realFrame(time => { if (!frames.paused) callback(time); });
  window.vantoroHide = () => {
    frames.paused = true;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

describe('phone page', () => {
  const server = new PageServer();
  let browser;
  let page;
  let cdp;
  const requests = [];
  const tokens = new Set();
  const origins = new Set();
  // What the page's sealed requests carried, opened as the PC opens them: the fields of an input or
  // check request, or null for an open (or anything that does not open).
  const reader = createSealedReader();
  const fieldsOf = (path, body) => {
    const opened = reader.read(path, body);
    return opened?.kind === 'request' ? opened.fields : null;
  };
  const requestFields = r => fieldsOf(new URL(r.url).pathname, r.body);
  const isInput = r => ['/input', '/key', '/pointer'].includes(new URL(r.url).pathname) &&
                       requestFields(r) !== null && !requestFields(r).has('probe');
  const isProbe = (path, body) => !!fieldsOf(path, body)?.has('probe');

  before(async () => {
    await server.start();
    tokens.add(server.token);
    reader.addKey(server.key);
    origins.add(server.origin);
    browser = await launchBrowser();
    browser.context.on('request', r => {
      requests.push({ url: r.url(), headers: r.headers(), body: r.postData() });
      reader.read(new URL(r.url()).pathname, r.postData());  // learns every session the page opens
    });
  });

  after(async () => {
    if (browser) await browser.close();
    await server.close();
  });

  // A page with an empty history and default options, connected to the server (or to `url`). With
  // `watch`, the page is watched from before its scripts run (see watchPage).
  async function openPage({ keepStorage = false, url = server.url, watch = null } = {}) {
    if (page && !page.isClosed()) await page.close();
    page = await browser.context.newPage();
    cdp = await page.context().newCDPSession(page);
    if (watch) await page.addInitScript(watchPage, watch);
    await page.goto(url);
    if (!keepStorage) {
      await page.evaluate(() => localStorage.clear());
      await page.reload();
    }
    await waitForState('connected');
    return page;
  }

  const box = () => page.getByLabel('Text to send to the PC');
  const sendButton = () => page.getByRole('button', { name: 'Send', exact: true });
  const keyButton = name => page.locator('.keygrid').getByRole('button', { name, exact: true });
  const strip = () => page.getByRole('toolbar', { name: 'Keys while typing' });
  const stripKey = name => strip().getByRole('button', { name, exact: true });
  const state = () => page.evaluate(() => document.body.dataset.state);
  const alertTitle = () => page.locator('#alert-title').textContent();
  const alertText = () => page.locator('#alert-text').textContent();
  const blur = () => page.evaluate(() => document.activeElement && document.activeElement.blur());

  async function waitForState(expected, timeout = LONG_WAIT) {
    await waitFor(async () => (await state()) === expected, 'the page state ' + expected, timeout)
      .catch(async error => {
        // What the page says it is, and why: the box it shows, or its start error.
        const said = await page.evaluate(() => [document.getElementById('alert-title').textContent,
          document.getElementById('alert-text').textContent,
          document.getElementById('start-failed').hidden ? '' : 'start failed'].filter(Boolean).join(': '));
        error.message += ' (it is ' + await state() + (said ? ', "' + said + '"' : '') + ')';
        throw error;
      });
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

  // Real touch through the browser's input pipeline (CDP Input.dispatchTouchEvent): the browser itself
  // tells a tap from a scroll, as on a phone.
  const touchEvent = (type, touchPoints) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  async function centerOf(locator) {
    // In the middle of the screen, where no bar that sticks to its edge can cover it (the strip docked
    // above the phone keyboard is fixed and stays where it is).
    await locator.evaluate(e => { if (!e.closest('#typing-keys')) e.scrollIntoView({ block: 'center' }); });
    const b = await locator.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  }
  async function tap(locator) {
    const point = await centerOf(locator);
    await startClock();  // after the (faster than real) times of the last gesture
    await touchEvent('touchStart', [point]);
    await touchEvent('touchEnd', []);
  }
  async function swipe(locator, dy) {
    const point = await centerOf(locator);
    await touchEvent('touchStart', [point]);
    for (let i = 1; i <= 10; i++) await touchEvent('touchMove', [{ x: point.x, y: point.y + dy * i / 10 }]);
    await touchEvent('touchEnd', []);
  }
  async function hold(locator, whileHeld) {
    const point = await centerOf(locator);
    await touchEvent('touchStart', [point]);
    try {
      await whileHeld();
    } finally {
      await touchEvent('touchEnd', []);
    }
  }

  // An input method composing, as a phone keyboard does with the current word.
  const compose = async (...steps) => {
    for (const s of steps) await cdp.send('Input.imeSetComposition', { text: s, selectionStart: s.length, selectionEnd: s.length });
  };
  const imeKey = async code => {  // what an Android keyboard reports during composition
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', windowsVirtualKeyCode: 229, key: 'Process', code });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', windowsVirtualKeyCode: 229, key: 'Process', code });
  };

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
    const requestsBefore = requests.length;
    await box().fill(long);
    await sendButton().click();
    await waitFor(() => merged(server.inputsSince(mark)).some(e => e.text && e.text.length >= long.length),
                  'the long text');
    await waitForState('connected');
    const chunks = server.inputsSince(mark);
    assert.ok(chunks.every(e => 'text' in e), 'only texts arrived');
    assert.equal(chunks.map(e => e.text).join(''), long);
    assert.ok(chunks.length >= 3, 'sent as several requests, got ' + chunks.length);
    const bodies = requests.slice(requestsBefore).filter(r => requestFields(r)?.has('text')).map(r => r.body);
    assert.equal(bodies.length, chunks.length);
    for (const body of bodies) {
      assert.ok(Buffer.byteLength(body) <= BODY_LIMIT, 'a request body of ' + Buffer.byteLength(body) + ' bytes');
    }
  });

  test('keys from the grid arrive as their codes, in order, between the texts around them', async () => {
    await openPage();
    const mark = server.mark();
    await box().fill('alpha');
    await sendButton().click();
    await blur();
    // Tapped without waiting: the page must keep the order on its own.
    for (const [name] of GRID) await keyButton(name).click();
    await box().fill('omega');
    await sendButton().click();
    await blur();
    await keyButton('Enter').click();
    await expectInputs(mark, [text('alpha'), ...GRID.map(([, vk]) => key(vk)), text('omega'), key(13)],
                       { exact: true });
    for (const [name] of GRID) {
      const size = await keyButton(name).boundingBox();
      assert.ok(size.width >= 44 && size.height >= 44, name + ' is a large touch target: ' + JSON.stringify(size));
    }
  });

  test('keys act when the finger lifts: a swipe that starts on a key sends nothing, a tap sends it once', async () => {
    await openPage();
    for (const t of ['one', 'two', 'three', 'four']) {  // a longer page, with room to scroll both ways
      await box().fill(t);
      await sendButton().click();
    }
    await waitForState('connected');
    await blur();
    const mark = server.mark();
    for (const name of ['Backspace', 'Del (Delete)', 'Enter']) {
      const target = keyButton(name);
      await target.evaluate(e => e.scrollIntoView({ block: 'center' }));
      const scrolled = await page.evaluate(() => scrollY);
      await swipe(target, scrolled > 0 ? 150 : -150);
      await waitFor(async () => (await page.evaluate(() => scrollY)) !== scrolled, 'the swipe to scroll the page');
    }
    // The last swipe's scroll may still be moving the page, and a key whose page scrolls under the finger
    // counts as swiped: tap once the page is still (the same position twice in a row).
    let lastScroll = null;
    await waitFor(async () => {
      const now = await page.evaluate(() => scrollY);
      const still = now === lastScroll;
      lastScroll = now;
      return still;
    }, 'the page to stop scrolling');
    // A marker: whatever the swipes had sent would arrive before it.
    await tap(keyButton('Esc (Escape)'));
    await expectInputs(mark, [key(27)], { exact: true });
    for (const name of ['Backspace', 'Del (Delete)', 'Enter']) await tap(keyButton(name));
    await expectInputs(mark, [key(27), key(8), key(46), key(13)], { exact: true });
  });

  test('a held key repeats while the finger stays; a key without repeat acts once when lifted', async () => {
    await openPage();
    const mark = server.mark();
    await hold(keyButton('Backspace'),
               () => waitFor(() => server.inputsSince(mark).length >= 4, 'repeated Backspace keys'));
    await waitForState('connected');
    const count = server.inputsSince(mark).length;
    await page.waitForTimeout(600);  // several repeat periods: room for a repeat that did not stop
    await waitForState('connected');
    assert.deepEqual(server.inputsSince(mark), Array(count).fill(key(8)));

    const enterMark = server.mark();
    await hold(keyButton('Enter'), async () => {
      await page.waitForTimeout(1000);  // well past the repeat delay
      assert.deepEqual(server.inputsSince(enterMark), [], 'nothing before the finger lifts');
    });
    await expectInputs(enterMark, [key(13)], { exact: true });
  });

  test('holding Backspace with a mouse repeats it until released, and only it', async () => {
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
    await stripKey('Left arrow').click();    // typed text goes out before the key tapped after it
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

  test('nothing is sent while an input method composes; a key tapped meanwhile sends the word first', async () => {
    await openPage();

    // Live typing: the phone keyboard holds the current word as a composition.
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    let mark = server.mark();
    await box().click();
    await compose('に', 'にほ', 'にほん');
    await imeKey('Enter');
    await imeKey('Backspace');
    await page.waitForTimeout(1500);  // well past the live pause: a wrong send would have gone out
    assert.deepEqual(server.inputsSince(mark), [], 'nothing while composing');
    // A page key tapped now: the user typed the word before it, so the PC gets the word first.
    await tap(stripKey('Enter'));
    await expectInputs(mark, [text('にほん'), key(13)], { exact: true });
    assert.equal(await box().inputValue(), 'にほん');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'text', 'the box keeps the focus');
    // The composition is over: what the keyboard types next comes after the key.
    await cdp.send('Input.insertText', { text: '!' });
    await expectInputs(mark, [text('にほん'), key(13), text('!')], { exact: true });
    // A composition committed by the keyboard itself goes out as committed.
    await compose('か', 'かな');
    await cdp.send('Input.insertText', { text: '仮名' });
    await expectInputs(mark, [text('にほん'), key(13), text('!'), text('仮名')], { exact: true });
    await page.getByRole('switch', { name: 'Send as you type' }).uncheck();

    // Compose box with "Enter sends": the Enter that commits a composition does not send.
    await page.getByRole('switch', { name: 'Enter sends' }).check();
    mark = server.mark();
    await box().click();
    await compose('か', 'かな');
    await imeKey('Enter');
    await page.waitForTimeout(800);
    await tap(stripKey('Esc (Escape)'));  // a marker: the box is not sent by a key
    await expectInputs(mark, [key(27)], { exact: true });
    await cdp.send('Input.insertText', { text: '仮名' });
    assert.equal(await box().inputValue(), '仮名');
    await page.keyboard.press('Enter');
    await expectInputs(mark, [key(27), text('仮名')], { exact: true });
  });

  test('while the box has the focus, a strip of keys is docked right above the phone keyboard', async () => {
    await openPage();
    assert.equal(await strip().isVisible(), false, 'no strip without the focus in the box');
    await box().click();
    await waitFor(() => strip().isVisible(), 'the strip');
    // The phone keyboard opens and takes the lower part of the screen.
    await page.setViewportSize({ width: 360, height: 390 });
    const docked = () => strip().evaluate(s => {
      const r = s.getBoundingClientRect();
      const v = visualViewport;
      return Math.abs(r.bottom - (v.offsetTop + v.height)) < 1 && Math.abs(r.left - v.offsetLeft) < 1 &&
             Math.abs(r.width - v.width) < 1;
    });
    await waitFor(docked, 'the strip at the bottom of the visible area');
    for (const [name] of STRIP) {
      const b = await stripKey(name).boundingBox();
      assert.ok(b.width >= 44 && b.height >= 44, name + ' is a large touch target: ' + JSON.stringify(b));
      assert.ok(b.x >= 0 && b.x + b.width <= 360 && b.y + b.height <= 390, name + ' is on screen: ' + JSON.stringify(b));
    }
    // Every key by touch, in order, and the box keeps the focus (the phone keyboard stays open).
    const mark = server.mark();
    for (const [name] of STRIP) await tap(stripKey(name));
    await expectInputs(mark, STRIP.map(([, vk]) => key(vk)), { exact: true });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'text');

    // Zoomed in, the visible area is a part of the page that the user moves about: the strip follows it.
    await cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
    await page.evaluate(() => window.scrollTo(40, 60));
    await waitFor(async () => (await page.evaluate(() => visualViewport.scale)) > 1.5, 'the zoom');
    await waitFor(docked, 'the strip at the bottom of the zoomed visible area');
    await cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 1 });

    await page.locator('.brand').click();  // the box loses the focus: the keyboard closes
    await waitFor(async () => !(await strip().isVisible()), 'the strip to go');
    await page.setViewportSize({ width: 360, height: 640 });
  });

  const historySwitch = () => page.getByRole('switch', { name: 'Keep a history on this phone' });
  const historyItems = () => page.locator('#history-list .history-text');
  const historyEntry = name => page.locator('#history-list .history-entry').filter({ hasText: name });

  test('the history is off until turned on; then it keeps what is sent, on this phone only', async () => {
    await openPage();
    const mark = server.mark();
    assert.equal(await historySwitch().isChecked(), false);
    assert.match(await page.locator('#history-empty').textContent(), /Turn this on/);
    await box().fill('not kept');
    await sendButton().click();
    await expectInputs(mark, [text('not kept')], { exact: true });
    assert.deepEqual(await historyItems().allTextContents(), []);
    assert.equal(await page.evaluate(() => localStorage.getItem('vantoro.history')), null);

    await historySwitch().check();
    await box().fill('kept');
    await sendButton().click();
    await waitFor(async () => (await historyItems().allTextContents()).length === 1, 'the entry');
    await page.reload();
    await waitForState('connected');
    assert.equal(await historySwitch().isChecked(), true, 'the choice is kept');
    assert.deepEqual(await historyItems().allTextContents(), ['kept']);

    // Turned off again: nothing is kept, and it stays off.
    await historySwitch().uncheck();
    assert.deepEqual(await historyItems().allTextContents(), []);
    await page.reload();
    await waitForState('connected');
    assert.equal(await historySwitch().isChecked(), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('vantoro.history')), null);
  });

  test('the history puts an entry into the text box with one tap, never sends it; entries go one by one or all', async () => {
    await openPage();
    await historySwitch().check();
    const mark = server.mark();
    for (const t of ['first', 'second\nline', 'third']) {
      await box().fill(t);
      await sendButton().click();
    }
    await expectInputs(mark, [text('first'), text('second\nline'), text('third')], { exact: true });
    assert.deepEqual(await historyItems().allTextContents(), ['third', 'second ⏎ line', 'first']);
    await blur();

    await tap(historyEntry('first'));
    assert.equal(await box().inputValue(), 'first');
    await tap(stripKey('Esc (Escape)'));  // a marker: a sent entry would arrive before it
    await expectInputs(mark, [text('first'), text('second\nline'), text('third'), key(27)], { exact: true });
    assert.deepEqual(await historyItems().allTextContents(), ['third', 'second ⏎ line', 'first'], 'nothing moved');

    // One entry deleted on its own, the others stay, also over a reload.
    await tap(page.getByRole('button', { name: 'Delete "third"' }));
    assert.deepEqual(await historyItems().allTextContents(), ['second ⏎ line', 'first']);
    await page.reload();
    await waitForState('connected');
    assert.deepEqual(await historyItems().allTextContents(), ['second ⏎ line', 'first']);

    // In "send as you type" a tap turns that off rather than typing the entry.
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    await tap(historyEntry('second ⏎ line'));
    assert.equal(await box().inputValue(), 'second\nline');
    assert.equal(await page.getByRole('switch', { name: 'Send as you type' }).isChecked(), false);
    await tap(stripKey('Esc (Escape)'));
    await expectInputs(mark, [text('first'), text('second\nline'), text('third'), key(27), key(27)], { exact: true });

    await page.getByRole('button', { name: 'Clear all' }).click();
    assert.deepEqual(await historyItems().allTextContents(), []);
    await page.reload();
    await waitForState('connected');
    assert.deepEqual(await historyItems().allTextContents(), []);
  });

  test('a tap on a history entry puts a half-written text aside in the history instead of replacing it', async () => {
    await openPage();
    await historySwitch().check();
    const mark = server.mark();
    await box().fill('sent before');
    await sendButton().click();
    await expectInputs(mark, [text('sent before')], { exact: true });
    await box().fill('half a thought');
    await blur();
    await tap(historyEntry('sent before'));
    assert.equal(await box().inputValue(), 'sent before');
    assert.deepEqual(await historyItems().allTextContents(), ['half a thought', 'sent before']);
    assert.match(await page.locator('#history-list .history-meta').first().textContent(), /put aside/);
    // And back: the draft returns to the box; what the box held is in the history already.
    await tap(historyEntry('half a thought'));
    assert.equal(await box().inputValue(), 'half a thought');
    assert.deepEqual(await historyItems().allTextContents(), ['half a thought', 'sent before']);
    assert.deepEqual(server.inputsSince(mark), [text('sent before')], 'nothing was sent by the taps');
  });

  // ---- the touchpad, the shortcuts and the modifiers ----

  // PC pixels per CSS pixel of a slow finger on the touchpad.
  const PAD_GAIN = 1.5;
  const SHORTCUTS = [['Copy Ctrl+C', 67, 'ctrl'], ['Paste Ctrl+V', 86, 'ctrl'], ['Cut Ctrl+X', 88, 'ctrl'],
                     ['Select all Ctrl+A', 65, 'ctrl'], ['Undo Ctrl+Z', 90, 'ctrl'], ['Redo Ctrl+Y', 89, 'ctrl'],
                     ['Switch Alt+Tab', 9, 'alt'], ['Start Win', 91, 'win']];
  const MEDIA = [['Mute', 173], ['Volume down', 174], ['Volume up', 175], ['Previous track', 177],
                 ['Play/Pause', 179], ['Next track', 176]];
  const shortcut = name => page.locator('.shortcuts').getByRole('button', { name, exact: true });
  const modifier = name => page.locator('.mods').getByRole('button', { name, exact: true });

  // The pointer events popped since mark, in order, as the page sent them ("move:3,4", ...).
  const pointerSince = mark => server.inputsSince(mark).filter(e => 'pointer' in e).flatMap(e => e.pointer);
  const movedBy = events => events.filter(e => e.startsWith('move:'))
    .map(e => e.slice(5).split(',').map(Number)).reduce(([x, y], [dx, dy]) => [x + dx, y + dy], [0, 0]);
  // Runs of moves added up and runs of wheel turns added up: how the events were cut into requests and
  // merged does not matter, their order does.
  function condensed(events) {
    const out = [];
    for (const e of events) {
      const [kind, args] = e.split(':');
      const last = out[out.length - 1];
      if (kind === 'move' && last && last.startsWith('move:')) {
        const [x, y] = movedBy([last, e]);
        out[out.length - 1] = 'move:' + x + ',' + y;
      } else if ((kind === 'wheel' || kind === 'hwheel') && last && last.startsWith(kind + ':')) {
        out[out.length - 1] = kind + ':' + (Number(last.split(':')[1]) + Number(args));
      } else out.push(e);
    }
    return out;
  }
  // Modifiers let go and pressed again at once between two requests are held all through, for the user.
  function heldThrough(events) {
    const out = [];
    for (const e of events) {
      const last = out[out.length - 1];
      if (last && last.startsWith('mods-up:') && e === 'mods-down:' + last.slice('mods-up:'.length)) out.pop();
      else out.push(e);
    }
    return out;
  }
  async function expectPointer(mark, expected, what) {
    const actual = () => condensed(heldThrough(pointerSince(mark)));
    await waitFor(() => isDeepStrictEqual(actual(), expected), what).catch(() => assert.deepEqual(actual(), expected));
  }

  // The touchpad view on a screen it fits whole, so that nothing scrolls under the fingers.
  async function openTouchpad(options) {
    await openPage(options);
    await page.setViewportSize({ width: 360, height: 740 });
    await page.getByRole('button', { name: 'Touchpad', exact: true }).click();
    return page.locator('#pad').boundingBox();
  }

  // Fingers on the touchpad with the browser's own event times (seconds), so that the finger's speed is
  // what the test says, however busy the machine is.
  let clock = 0;
  const at = ms => { clock += ms / 1000; return clock; };
  async function fingers(type, points, ms) {
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points, timestamp: at(ms) });
  }
  // A gesture's times start now: the browser handles events in the order of their times, so a gesture
  // must not begin before the last one's (faster than real) times have passed.
  async function startClock() {
    const ahead = clock * 1000 - Date.now();
    if (ahead > 0) await new Promise(resolve => setTimeout(resolve, ahead + 20));
    clock = Date.now() / 1000;
  }
  // Touches at points, then `steps` moves of every finger by (dx, dy), `ms` apart, and lifts.
  async function stroke(points, steps, dx, dy, ms, { lift = true } = {}) {
    await startClock();
    await fingers('touchStart', points.map((p, n) => ({ ...p, id: n })), 0);
    for (let i = 1; i <= steps; i++) {
      await fingers('touchMove', points.map((p, n) => ({ x: p.x + dx * i, y: p.y + dy * i, id: n })), ms);
    }
    if (lift) await fingers('touchEnd', [], ms);
  }
  async function padTap(points) {
    await startClock();
    await fingers('touchStart', points.map((p, n) => ({ ...p, id: n })), 0);
    await fingers('touchEnd', [], 80);
  }

  test('the touchpad: a slow drag moves by its path times the gain, a fast swipe much further', async () => {
    const pad = await openTouchpad();
    const start = { x: pad.x + 40, y: pad.y + 60 };
    let mark = server.mark();
    await stroke([start], 30, 4, 2, 50);  // 120 × 60 CSS px at 0.09 px/ms
    await expectPointer(mark, ['move:' + 120 * PAD_GAIN + ',' + 60 * PAD_GAIN], 'the slow drag');

    mark = server.mark();
    await stroke([start], 6, 20, 10, 8);  // the same path at 2.8 px/ms
    await waitFor(() => pointerSince(mark).length && movedBy(pointerSince(mark))[0] > 4 * 120, 'the swipe');
    const [x, y] = movedBy(pointerSince(mark));
    assert.ok(x > 4 * 120 && y > 4 * 60 && x <= 6 * 120 + 1, 'accelerated: ' + x + ',' + y);
    await waitForState('connected');
    assert.ok(pointerSince(mark).every(e => e.startsWith('move:')), 'a drag is no click: ' + pointerSince(mark));
  });

  test('touchpad requests are paced by time, not by animation frames: a 120 Hz phone sends no more', async () => {
    const pad = await openTouchpad({ watch: { frameRate: 120 } });
    const mark = server.mark();
    await stroke([{ x: pad.x + 30, y: pad.y + 30 }], 120, 1, 1, 8);  // a finger event every 8 ms, slowly
    await expectPointer(mark, ['move:' + 120 * PAD_GAIN + ',' + 120 * PAD_GAIN], 'the moves');
    const starts = await page.evaluate(() => window.vantoroFetches.filter(f => f.path === '/pointer').map(f => f.at));
    assert.ok(starts.length >= 2, 'requests: ' + starts.length);
    // Each request may start a few milliseconds late (a busy page), which brings the next one closer,
    // but the lateness does not add up: any k gaps together are at least k paces, less that allowance.
    // Requests paced by the 120 Hz frames (8.3 ms apart) fail it at once.
    const gaps = starts.slice(1).map((at, i) => at - starts[i]);
    for (let i = 0; i < starts.length; i++) {
      for (let j = i + 1; j < starts.length; j++) {
        assert.ok(starts[j] - starts[i] >= (j - i) * 20 - 8,
                  'requests closer than the pacing allows: ' + gaps.map(g => g.toFixed(1)));
      }
    }
  });

  test('a tap clicks once, a two-finger tap right-clicks, a double tap double-clicks', async () => {
    const pad = await openTouchpad();
    const p = { x: pad.x + 80, y: pad.y + 80 };
    const mark = server.mark();
    await padTap([p]);
    await expectPointer(mark, ['button:left,click'], 'the click');
    await padTap([p, { x: p.x + 40, y: p.y }]);
    await expectPointer(mark, ['button:left,click', 'button:right,click'], 'the right click');
    await padTap([p]);
    await padTap([p]);
    await expectPointer(mark, ['button:left,click', 'button:right,click', 'button:left,click', 'button:left,click'],
                        'the double click');
    // A marker: a click sent late would arrive after it.
    await tap(page.getByRole('button', { name: 'Mute', exact: true }));
    await expectInputs(mark, [{ pointer: ['button:left,click'] }, { pointer: ['button:right,click'] },
                              { pointer: ['button:left,click', 'button:left,click'] }, key(173)], { exact: true });
  });

  test('a two-finger drag scrolls, as does one finger in the strip at the right edge', async () => {
    const pad = await openTouchpad();
    const mark = server.mark();
    // Fingers up: the content follows them, the PC scrolls down (towards the user: negative notches).
    await stroke([{ x: pad.x + 60, y: pad.y + 200 }, { x: pad.x + 110, y: pad.y + 200 }], 12, 0, -10, 16);
    await expectPointer(mark, ['wheel:-5'], 'the scroll');  // 120 px, 24 px a notch
    const lane = await page.locator('#pad-scroll').boundingBox();
    const laneMark = server.mark();
    await stroke([{ x: lane.x + lane.width / 2, y: lane.y + 40 }], 8, 0, 12, 16);  // down: the PC scrolls up
    await expectPointer(laneMark, ['wheel:4'], 'the strip');
  });

  test('a finger that lands during a one-finger drag neither moves the pointer nor clicks', async () => {
    const pad = await openTouchpad();
    const a = { x: pad.x + 40, y: pad.y + 60 };
    const b = { x: pad.x + 160, y: pad.y + 60 };
    const mark = server.mark();
    await startClock();
    await fingers('touchStart', [{ ...a, id: 0 }], 0);
    for (let i = 1; i <= 10; i++) await fingers('touchMove', [{ x: a.x + 4 * i, y: a.y, id: 0 }], 50);
    // A second finger lands and slides down while the first rests, then lifts alone.
    await fingers('touchStart', [{ x: a.x + 40, y: a.y, id: 0 }, { ...b, id: 1 }], 50);
    for (let i = 1; i <= 10; i++) {
      await fingers('touchMove', [{ x: a.x + 40, y: a.y, id: 0 }, { x: b.x, y: b.y + 10 * i, id: 1 }], 50);
    }
    await fingers('touchMove', [{ x: a.x + 40, y: a.y, id: 0 }], 50);
    for (let i = 1; i <= 10; i++) await fingers('touchMove', [{ x: a.x + 40 + 4 * i, y: a.y, id: 0 }], 50);
    await fingers('touchEnd', [], 50);
    await waitForState('connected');
    // A marker: anything the second finger sent late would arrive before it.
    await tap(page.getByRole('button', { name: 'Mute', exact: true }));
    await waitFor(() => server.inputsSince(mark).some(e => e.key === 173), 'the marker');
    assert.deepEqual(condensed(pointerSince(mark)), ['move:' + 80 * PAD_GAIN + ',0']);
  });

  test('double-tap and drag holds the left button for the drag and clicks nothing', async () => {
    const pad = await openTouchpad();
    const p = { x: pad.x + 60, y: pad.y + 60 };
    const mark = server.mark();
    await padTap([p]);
    await stroke([p], 10, 5, 0, 50);
    await expectPointer(mark, ['button:left,down', 'move:' + 50 * PAD_GAIN + ',0', 'button:left,up'], 'the drag');
    assert.equal(await page.locator('#pad-drag').isVisible(), false);
    // While it lasts the page says so.
    await padTap([p]);
    await stroke([p], 4, 5, 0, 50, { lift: false });
    await waitFor(() => page.locator('#pad-drag').isVisible(), 'the dragging badge');
    await fingers('touchEnd', [], 50);
    await expectPointer(mark, ['button:left,down', 'move:' + 50 * PAD_GAIN + ',0', 'button:left,up',
                               'button:left,down', 'move:' + 20 * PAD_GAIN + ',0', 'button:left,up'], 'the second drag');
  });

  test('on a slow link moves merge into fewer requests; clicks and scrolls all arrive, in order', async () => {
    const pad = await openTouchpad();
    let pointerRequests = 0;
    await page.route(/\/pointer/, async route => {
      pointerRequests++;
      await new Promise(resolve => setTimeout(resolve, 150));
      await route.continue();
    });
    const p = { x: pad.x + 60, y: pad.y + 80 };
    const mark = server.mark();
    await stroke([p], 20, 3, 0, 16);
    await padTap([p]);
    await stroke([p, { x: p.x + 50, y: p.y }], 6, 0, -12, 16);  // a second finger: the tap is a click
    await stroke([p], 20, 0, 3, 16);
    await expectPointer(mark, ['move:' + 60 * PAD_GAIN + ',0', 'button:left,click', 'wheel:-3', 'move:0,' + 60 * PAD_GAIN],
                        'everything, in order');
    await waitForState('connected');
    const events = pointerSince(mark).length;
    assert.ok(pointerRequests < 20, 'moves were merged into ' + pointerRequests + ' requests for ' + events + ' events');
    await page.unroute(/\/pointer/);
  });

  // ---- a flaky network never clicks, types or drags on its own ----

  // A page on the touchpad view behind a proxy whose answers the test can hold back.
  async function touchpadBehindProxy(options = {}) {
    const proxy = new AnswerProxy(server.origin);
    await proxy.start();
    origins.add(proxy.origin);
    const pad = await openTouchpad({ url: proxy.origin + '/?token=' + server.token + '#k=' + server.key, ...options });
    return { proxy, pad };
  }
  const padButton = name => page.getByRole('button', { name, exact: true });
  // Holds the Left click button under the pad with the mouse, until the mouse goes up.
  async function holdLeftButton() {
    const mark = server.mark();
    const left = await centerOf(padButton('Left click'));
    await page.mouse.move(left.x, left.y);
    await page.mouse.down();
    await expectPointer(mark, ['button:left,down'], 'the button down');
  }
  // The labels the status showed, in order, from now on.
  const watchStatus = () => page.evaluate(() => {
    const label = document.getElementById('status-text');
    window.vantoroLabels = [label.textContent];
    new MutationObserver(() => {
      if (window.vantoroLabels[window.vantoroLabels.length - 1] !== label.textContent) window.vantoroLabels.push(label.textContent);
    }).observe(label, { childList: true, characterData: true, subtree: true });
  });
  const statusLabels = () => page.evaluate(() => window.vantoroLabels);

  test('touchpad input made while the PC does not answer is never replayed: "Send again" sends the keys and the button-up only', async () => {
    const { proxy, pad } = await touchpadBehindProxy();
    try {
      const p = { x: pad.x + 60, y: pad.y + 80 };
      // The left button held under the pad (by a mouse here: the touch emulation cannot lift one of two
      // fingers), as for a drag; then the PC stops answering.
      await holdLeftButton();
      proxy.mode = 'hold';
      const mark = server.mark();
      // The first request of the outage reaches the PC (its answer is what gets lost). Everything after
      // it, swipes, two taps, is made while the page waits and tries again.
      await stroke([p], 8, 10, 5, 16);
      await waitFor(() => pointerSince(mark).length > 0, 'the first request of the outage');
      const first = pointerSince(mark);
      await stroke([p], 8, -10, 5, 16);
      await padTap([p]);
      await padTap([{ x: p.x + 30, y: p.y }]);
      await tap(page.getByRole('button', { name: 'Mute', exact: true }));  // a key, made in the outage too
      await page.mouse.up();  // the held button is let go
      await waitFor(() => page.locator('#resume').isVisible(), 'the page to stop and ask');
      assert.match(await alertText(), /Waiting to be sent: 1 key\./);
      proxy.release();
      await page.locator('#resume').click();
      await waitForState('connected');
      await tap(page.getByRole('button', { name: 'Play/Pause', exact: true }));  // a marker: anything late arrives before it
      await waitFor(() => server.inputsSince(mark).some(e => e.key === 179), 'the marker');
      assert.deepEqual(server.inputsSince(mark), [{ pointer: first }, key(173), { pointer: ['button:left,up'] }, key(179)]);
    } finally {
      await proxy.close();
    }
  });

  test('a stuck touchpad request shows "Waiting for the PC…" before the page gives up on it', async () => {
    const { proxy, pad } = await touchpadBehindProxy();
    try {
      await watchStatus();
      proxy.mode = 'hold';
      await stroke([{ x: pad.x + 40, y: pad.y + 60 }], 5, 5, 0, 16);
      await waitFor(async () => (await statusLabels()).some(l => l !== 'Connected'), 'the status to change');
      const gaveUp = labels => labels.some(l => l === 'Retrying…' || l === 'PC unreachable');
      await waitFor(async () => gaveUp(await statusLabels()), 'the page to give up');
      const labels = await statusLabels();
      const waiting = labels.indexOf('Waiting for the PC…');
      assert.ok(waiting > 0, 'never said it waits: ' + labels.join(' → '));
      assert.ok(waiting < labels.findIndex(l => l === 'Retrying…' || l === 'PC unreachable'), labels.join(' → '));
      proxy.release();
      await waitFor(async () => (await page.locator('#status-text').textContent()) === 'PC unreachable' ||
                                (await state()) === 'connected', 'the page to settle');
    } finally {
      await proxy.close();
    }
  });

  // Moves the pointer with the left button held under the pad while the PC's answers are held, then
  // leaves the page with `leave`, and waits for the PC to get the button-up.
  async function leaveDuringADrag(leave) {
    const { proxy, pad } = await touchpadBehindProxy({ watch: {} });
    try {
      await holdLeftButton();
      const mark = server.mark();
      proxy.mode = 'hold';
      await stroke([{ x: pad.x + 60, y: pad.y + 80 }], 4, 5, 0, 16);
      await waitFor(() => proxy.held.length > 0, 'a request on its way');
      await leave();
      await waitFor(() => pointerSince(mark).includes('button:left,up'), 'the button up, while the move is still unanswered');
      assert.ok(proxy.held.length > 0, 'the up went before the answer it would have waited for');
      return { proxy, mark };
    } catch (error) {
      await proxy.close();
      throw error;
    }
  }

  test('a button held when the page is hidden is let go at once, with keepalive', async () => {
    const { proxy, mark } = await leaveDuringADrag(() => page.evaluate(() => window.vantoroHide()));
    try {
      const ups = (await page.evaluate(() => window.vantoroFetches))
        .filter(f => f.path === '/pointer' && fieldsOf(f.path, f.body)?.getAll('ev').includes('button:left,up'));
      assert.ok(ups.length >= 1 && ups[0].keepalive, 'keepalive: ' + JSON.stringify(ups));
      proxy.release();
      await page.mouse.up();
      // Sent again later by the queue, the same id: the PC lets go only once.
      await page.waitForTimeout(1000);
      assert.equal(pointerSince(mark).filter(e => e === 'button:left,up').length, 1);
    } finally {
      await proxy.close();
    }
  });

  test('a button held when the page is closed is let go at once', async () => {
    const { proxy } = await leaveDuringADrag(() => page.close({ runBeforeUnload: true }));
    await proxy.close();
  });

  test('the error box lies over the touchpad: the pad does not move when it comes and goes', async () => {
    const pad = await openTouchpad();
    await server.stop();
    try {
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      await waitForState('unreachable');
      assert.equal(await page.locator('#alert').isVisible(), true);
      assert.deepEqual(await page.locator('#pad').boundingBox(), pad, 'the pad stayed where it was');
      const alert = await page.locator('#alert').boundingBox();
      assert.ok(alert.y < pad.y + pad.height / 2 && alert.y + alert.height > pad.y, 'over the pad: ' + JSON.stringify(alert));
    } finally {
      await server.restart();
      tokens.add(server.token);
      reader.addKey(server.key);
    }
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitForState('expired');
    assert.deepEqual(await page.locator('#pad').boundingBox(), pad);
  });

  test('text typed live while the link has expired stays in the box when "Send as you type" is turned off', async () => {
    await openPage();
    const mark = server.mark();
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    await box().click();
    await page.keyboard.type('sent ');
    await expectInputs(mark, [text('sent ')]);
    await server.stop();
    await server.restart();
    tokens.add(server.token);
    reader.addKey(server.key);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitForState('expired');
    await page.keyboard.type('and kept');
    await page.getByRole('switch', { name: 'Send as you type' }).uncheck();
    assert.equal(await box().inputValue(), 'sent and kept');
  });

  // ---- what touchpad users ask for ----

  test('pointer and scroll speed are set on the page, kept on the phone, and scale moves and scrolls', async () => {
    const pad = await openTouchpad();
    await padButton('Touchpad settings').click();
    const sheet = page.getByRole('dialog', { name: 'Touchpad' });
    assert.equal(await sheet.isVisible(), true);
    assert.match(await sheet.textContent(), /Windows adds its own acceleration too/);
    await sheet.getByRole('slider', { name: /Pointer speed/ }).fill('2');
    await sheet.getByRole('slider', { name: /Scroll speed/ }).fill('0.5');
    assert.equal(await sheet.locator('#pointer-speed-value').textContent(), '200%');
    assert.equal(await sheet.locator('#scroll-speed-value').textContent(), '50%');
    await sheet.getByRole('button', { name: 'Done' }).click();
    assert.equal(await sheet.isVisible(), false);

    let mark = server.mark();
    await stroke([{ x: pad.x + 40, y: pad.y + 60 }], 30, 4, 2, 50);  // 120 × 60 CSS px, slowly
    await expectPointer(mark, ['move:' + 240 * PAD_GAIN + ',' + 120 * PAD_GAIN], 'twice as far');
    mark = server.mark();
    await stroke([{ x: pad.x + 60, y: pad.y + 200 }, { x: pad.x + 110, y: pad.y + 200 }], 12, 0, -10, 16);
    await expectPointer(mark, ['wheel:-2'], 'half the notches');  // 120 px, 48 px a notch

    await page.reload();
    await waitForState('connected');
    assert.equal(await page.locator('#pointer-speed').inputValue(), '2');
    assert.equal(await page.locator('#scroll-speed').inputValue(), '0.5');
  });

  test('Ctrl, Alt, Shift and Win in the touchpad view hold for the next click, drag or scroll only', async () => {
    const pad = await openTouchpad();
    const mod = name => page.locator('.pad-mods').getByRole('button', { name, exact: true });
    const p = { x: pad.x + 80, y: pad.y + 80 };
    const mark = server.mark();
    await tap(mod('Ctrl'));
    assert.equal(await mod('Ctrl').getAttribute('aria-pressed'), 'true');
    await padTap([p]);
    await expectPointer(mark, ['mods-down:ctrl', 'button:left,click', 'mods-up:ctrl'], 'Ctrl+click');
    assert.equal(await mod('Ctrl').getAttribute('aria-pressed'), 'false', 'used up');

    await tap(mod('Shift'));
    await padTap([p]);
    await stroke([p], 6, 5, 0, 50);
    await expectPointer(mark, ['mods-down:ctrl', 'button:left,click', 'mods-up:ctrl',
                               'mods-down:shift', 'button:left,down', 'mods-up:shift', 'move:' + 30 * PAD_GAIN + ',0',
                               'mods-down:shift', 'button:left,up', 'mods-up:shift'], 'Shift+drag');

    await tap(mod('Ctrl'));
    await stroke([{ x: pad.x + 60, y: pad.y + 200 }, { x: pad.x + 110, y: pad.y + 200 }], 6, 0, -8, 16);
    await tap(mod('Alt'));
    await tap(mod('Win'));
    await tap(padButton('Right click'));
    await padTap([p]);  // used up: a plain click
    await expectPointer(mark, ['mods-down:ctrl', 'button:left,click', 'mods-up:ctrl',
                               'mods-down:shift', 'button:left,down', 'mods-up:shift', 'move:' + 30 * PAD_GAIN + ',0',
                               'mods-down:shift', 'button:left,up', 'mods-up:shift',
                               'mods-down:ctrl', 'wheel:-2', 'mods-up:ctrl',
                               'mods-down:alt,win', 'button:right,down', 'button:right,up', 'mods-up:alt,win',
                               'button:left,click'], 'Ctrl+wheel, Alt+Win+right click');
    for (const name of ['Ctrl', 'Alt', 'Shift', 'Win']) assert.equal(await mod(name).getAttribute('aria-pressed'), 'false', name);
  });

  test('a tap in the scroll strip at the pad\'s edge clicks like anywhere else', async () => {
    await openTouchpad();
    const strip = await page.locator('#pad-scroll').boundingBox();
    const mark = server.mark();
    await padTap([{ x: strip.x + strip.width / 2, y: strip.y + 60 }]);
    await expectPointer(mark, ['button:left,click'], 'the click');
  });

  test('each finger on the key strip counts: a key tapped while another is held is sent too', async () => {
    await openPage();
    await box().click();
    await waitFor(() => strip().isVisible(), 'the strip');
    const mark = server.mark();
    // The pointer events a phone makes for two fingers (the touch emulation cannot lift one of two):
    // the second is not the primary pointer. Keys that do not repeat while held, so that how long the
    // machine takes does not matter.
    await strip().evaluate(toolbar => {
      const touch = (type, target, pointerId, isPrimary) => target.dispatchEvent(new PointerEvent(type, {
        pointerId, isPrimary, pointerType: 'touch', button: type === 'pointermove' ? -1 : 0, buttons: 1,
        bubbles: true, cancelable: true, clientX: target.getBoundingClientRect().x + 10,
        clientY: target.getBoundingClientRect().y + 10 }));
      const held = toolbar.querySelector('[data-vk="9"]');  // Tab
      const tapped = toolbar.querySelector('[data-vk="27"]');  // Esc
      touch('pointerdown', held, 11, true);
      touch('pointerdown', tapped, 12, false);
      touch('pointerup', tapped, 12, false);
      touch('pointerup', held, 11, true);
    });
    await expectInputs(mark, [key(27), key(9)], { exact: true });
  });

  test('Backspace in "send as you type" deletes a selection in one request, and an emoji with a skin tone as the PC does', async () => {
    await openPage();
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    const mark = server.mark();
    const long = 'keep ' + 'x'.repeat(300);
    await box().fill(long);
    await expectInputs(mark, [text(long)], { exact: true });
    await box().evaluate(e => { e.focus(); e.setSelectionRange(5, 305); });
    await page.keyboard.press('Backspace');
    await expectInputs(mark, [text(long), { key: 8, repeat: 300 }], { exact: true });
    await page.keyboard.type('👋🏽');
    await expectInputs(mark, [text(long), { key: 8, repeat: 300 }, text('👋🏽')], { exact: true });
    await page.keyboard.press('Backspace');  // the phone deletes the emoji whole, and so does the PC
    await expectInputs(mark, [text(long), { key: 8, repeat: 300 }, text('👋🏽'), key(8)], { exact: true });
    assert.equal(await box().inputValue(), 'keep ');
  });

  test('the Backspace presses the page counts for a text delete it exactly in a real text field', async () => {
    await openPage();
    // Chromium's text fields are those of Chrome and Edge on the PC.
    const cases = ['abc', 'a👋🏽', '❤️x', '1️⃣#⃣', '🇩🇪🇫🇷', '🏴󠁧󠁢󠁳󠁣󠁴󠁿!', '👩🏽‍💻👨‍👩‍👧', 'e\u0301', '𝄞😀', 'a\nb'];
    const counts = await page.evaluate(async ([texts, token]) => {
      const { backspacesFor } = await import('/js/text.js?token=' + token);
      return texts.map(backspacesFor);
    }, [cases, server.token]);
    await page.evaluate(() => {
      const field = document.createElement('textarea');
      field.id = 'pc-field';
      document.body.prepend(field);
    });
    const field = page.locator('#pc-field');
    for (const [i, t] of cases.entries()) {
      await field.fill('>' + t);
      await field.press('End');
      await field.evaluate(e => e.setSelectionRange(e.value.length, e.value.length));
      for (let n = 1; n < counts[i]; n++) await field.press('Backspace');
      assert.notEqual(await field.inputValue(), '>', JSON.stringify(t) + ': one press less leaves a piece');
      await field.press('Backspace');
      assert.equal(await field.inputValue(), '>', JSON.stringify(t) + ' takes ' + counts[i] + ' presses');
    }
  });

  test('Ctrl+Z sends one /key with mods=ctrl; every shortcut and media key sends its code', async () => {
    await openPage();
    const before = requests.length;
    const mark = server.mark();
    await tap(shortcut('Undo Ctrl+Z'));
    await expectInputs(mark, [key(90, 'ctrl')], { exact: true });
    const keyPosts = requests.slice(before).filter(r => new URL(r.url).pathname === '/key' && isInput(r));
    assert.equal(keyPosts.length, 1);
    const params = requestFields(keyPosts[0]);
    assert.equal(params.get('vk'), '90');
    assert.equal(params.get('mods'), 'ctrl');

    for (const [name] of SHORTCUTS) await tap(shortcut(name));
    for (const [name] of MEDIA) await tap(page.getByRole('button', { name, exact: true }));
    await expectInputs(mark, [key(90, 'ctrl'), ...SHORTCUTS.map(([, vk, mods]) => key(vk, mods)),
                              ...MEDIA.map(([, vk]) => key(vk))], { exact: true });
    for (const [name] of [...SHORTCUTS, ...MEDIA]) {
      const b = await page.getByRole('button', { name, exact: true }).boundingBox();
      assert.ok(b.width >= 44 && b.height >= 44, name + ' is a large touch target: ' + JSON.stringify(b));
    }
  });

  test('a tapped modifier holds for the next key of the grid only', async () => {
    await openPage();
    const mark = server.mark();
    await tap(modifier('Ctrl'));
    assert.equal(await modifier('Ctrl').getAttribute('aria-pressed'), 'true');
    await tap(keyButton('Left arrow'));
    await tap(keyButton('Left arrow'));
    assert.equal(await modifier('Ctrl').getAttribute('aria-pressed'), 'false');
    await tap(modifier('Shift'));
    await tap(modifier('Ctrl'));
    await tap(keyButton('End'));
    await tap(modifier('Alt'));
    await tap(modifier('Alt'));  // tapped again: off
    await tap(keyButton('Tab'));
    await tap(modifier('Win'));
    await tap(keyButton('Up arrow'));
    await expectInputs(mark, [key(37, 'ctrl'), key(37), key(35, 'ctrl,shift'), key(9), key(38, 'win')], { exact: true });
  });

  test('typing, keys, touchpad and shortcuts on one page: the views switch without a reload and are kept', async () => {
    await openPage();
    await page.evaluate(() => { window.vantoroLoaded = true; });
    const touchpadTab = page.getByRole('button', { name: 'Touchpad', exact: true });
    const keyboardTab = page.getByRole('button', { name: 'Keyboard', exact: true });
    assert.equal(await keyboardTab.getAttribute('aria-current'), 'page');
    assert.equal(await page.locator('#pad').isVisible(), false);
    await tap(touchpadTab);
    assert.equal(await touchpadTab.getAttribute('aria-current'), 'page');
    assert.equal(await page.locator('#pad').isVisible(), true);
    assert.equal(await box().isVisible(), false);
    assert.equal(await shortcut('Copy Ctrl+C').isVisible(), true);
    await tap(keyboardTab);
    assert.equal(await box().isVisible(), true);
    assert.equal(await shortcut('Copy Ctrl+C').isVisible(), true);
    assert.equal(await page.evaluate(() => window.vantoroLoaded), true, 'no reload');
    await tap(touchpadTab);
    await page.reload();
    await waitForState('connected');
    assert.equal(await page.locator('#pad').isVisible(), true, 'the view is kept');
    await tap(keyboardTab);
  });

  test('every request carries a fresh id; a late answer never makes the PC type a text twice', async () => {
    const proxy = new AnswerProxy(server.origin);
    await proxy.start();
    origins.add(proxy.origin);
    try {
      await openPage({ url: proxy.origin + '/?token=' + server.token + '#k=' + server.key });
      const mark = server.mark();
      const posts = () => proxy.requests.filter(r => r.method === 'POST')
        .map(r => ({ path: r.path.split('?')[0], params: fieldsOf(r.path.split('?')[0], r.body) }))
        .filter(r => r.params && !r.params.has('probe'));

      // The PC gets the request and types the text, but its answer does not come back.
      proxy.mode = 'hold';
      await box().fill('typed once');
      const sentAt = Date.now();
      await sendButton().click();
      await waitFor(async () => (await alertTitle()) === 'The PC is not answering', 'the page to say so');
      const took = Date.now() - sentAt;
      assert.ok(took < 20_000, 'said within about 10 s, not after ' + took + ' ms');
      assert.deepEqual(server.inputsSince(mark), [text('typed once')]);
      assert.match(await alertText(), /sending again never types it twice/);
      assert.match(await alertText(), /Waiting to be sent: 1 text\./);

      // The answers come at last, too late for the page; then the user sends again: the PC knows the id.
      proxy.release();
      await page.getByRole('button', { name: 'Send again' }).click();
      await waitForState('connected');
      await blur();
      await tap(keyButton('Enter'));
      await expectInputs(mark, [text('typed once'), key(13)], { exact: true });
      assert.ok(server.events.some(e => e.log && e.log.endsWith('POST /input text=typed once (repeat, ignored)')),
                'the PC logged the repeat');

      // The connection breaks after the PC got the request: the page tries again by itself, same id.
      proxy.mode = 'drop';
      await tap(keyButton('Tab'));
      await waitFor(() => posts().filter(p => p.params.get('vk') === '9').length >= 1, 'the first try');
      proxy.mode = 'pass';
      await expectInputs(mark, [text('typed once'), key(13), key(9)], { exact: true });

      const sent = posts();
      const idsOf = match => sent.filter(match).map(p => p.params.get('id'));
      const textIds = idsOf(p => p.params.get('text') === 'typed once');
      const tabIds = idsOf(p => p.params.get('vk') === '9');
      assert.ok(textIds.length >= 2 && new Set(textIds).size === 1, 'the text went again with its id: ' + textIds);
      assert.ok(tabIds.length >= 2 && new Set(tabIds).size === 1, 'Tab went again with its id: ' + tabIds);
      const enterIds = idsOf(p => p.params.get('vk') === '13');
      const fresh = [textIds[0], enterIds[0], tabIds[0]];
      assert.equal(new Set(fresh).size, 3, 'each item has its own id: ' + fresh);
      for (const id of fresh) assert.match(id, /^[A-Za-z0-9._-]{1,64}$/);
    } finally {
      await proxy.close();
    }
  });

  // A page opened through a proxy that can delay, drop or refuse the PC's answers.
  async function throughProxy(whileOpen) {
    const proxy = new AnswerProxy(server.origin);
    await proxy.start();
    origins.add(proxy.origin);
    try {
      await openPage({ url: proxy.origin + '/?token=' + server.token + '#k=' + server.key });
      await whileOpen(proxy);
    } finally {
      await proxy.close();
    }
  }

  test('after an outage one tap on "Send again" to a PC that answers 400 ms late types once and says "Connected"', async () => {
    await throughProxy(async proxy => {
      const mark = server.mark();
      proxy.mode = 'drop';  // the PC types it, its answer is lost
      await box().fill('after the outage');
      await sendButton().click();
      await waitFor(() => page.locator('#resume').isVisible(), 'the Send again button');
      proxy.mode = 'slow';
      proxy.slowMs = 400;
      await page.locator('#resume').click();
      await expectInputs(mark, [text('after the outage')], { exact: true });
      // It stays so: no answer given up on earlier turns it back.
      const until = Date.now() + 3000;
      while (Date.now() < until) {
        assert.equal(await state(), 'connected');
        assert.equal(await page.locator('#alert').isVisible(), false);
        await page.waitForTimeout(100);
      }
      assert.equal(await page.locator('#status-said').textContent(), 'Connected', 'what a screen reader is told');
    });
  });

  test('a connection check that hangs cannot turn "Connected" into "unreachable" once a later text was delivered', async () => {
    await throughProxy(async proxy => {
      const mark = server.mark();
      proxy.mode = 'hold';
      const checks = () => proxy.requests.filter(r => r.method === 'POST' && isProbe(r.path.split('?')[0], r.body)).length;
      const before = checks();
      await page.evaluate(() => window.dispatchEvent(new Event('online')));  // the page asks whether the PC is there
      await waitFor(() => checks() > before, 'the check');
      proxy.mode = 'pass';
      await box().fill('delivered meanwhile');
      await sendButton().click();
      await expectInputs(mark, [text('delivered meanwhile')], { exact: true });
      // The check's time runs out (8 s) with no answer: older than the text's answer, it changes nothing.
      const until = Date.now() + 10_000;
      while (Date.now() < until) {
        assert.equal(await state(), 'connected');
        await page.waitForTimeout(200);
      }
    });
  });

  test('a text sent while the PC refuses the link (it was started again) comes back into the box', async () => {
    await throughProxy(async proxy => {
      const mark = server.mark();
      proxy.mode = 'forbid';
      await box().fill('keep me');
      await sendButton().click();
      await waitForState('expired');
      assert.equal(await box().inputValue(), 'keep me');
      assert.match(await alertText(), /back in the text box/);
      assert.match(await page.locator('#compose-meta').textContent(), /may have arrived|Not sent/);
      assert.deepEqual(server.inputsSince(mark), []);
    });
  });

  test('"Discard" puts the texts that waited back into the box; a reload keeps what waits and sends it once', async () => {
    await openPage();
    const mark = server.mark();
    await browser.context.setOffline(true);
    try {
      await box().fill('not lost');
      await sendButton().click();
      await waitFor(() => page.locator('#discard').isVisible(), 'the Discard button');
      await page.locator('#discard').click();
      assert.equal(await box().inputValue(), 'not lost');

      await box().fill('kept over a reload');
      await sendButton().click();
      await waitFor(() => page.locator('#discard').isVisible(), 'the Discard button');
      assert.match(await page.evaluate(() => sessionStorage.getItem('vantoro.unsent')), /kept over a reload/);
      assert.doesNotMatch(await page.evaluate(() => JSON.stringify(localStorage)), /kept over a reload/,
                          'nothing typed in local storage while the history is off');
    } finally {
      await browser.context.setOffline(false);
    }
    await page.reload();
    await expectInputs(mark, [text('kept over a reload')], { exact: true });
    assert.equal(await page.evaluate(() => sessionStorage.getItem('vantoro.unsent')), null, 'forgotten once confirmed');
  });

  test('in "Send as you type" a key from the strip ends the mirrored stretch: Backspace in the box cannot delete past it', async () => {
    await openPage();
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    const mark = server.mark();
    await box().click();
    await page.keyboard.type('abc');
    await expectInputs(mark, [text('abc')]);
    await stripKey('Left arrow').click();
    await expectInputs(mark, [text('abc'), key(37)], { exact: true });
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('x');  // a marker: a Backspace sent would arrive before it
    await expectInputs(mark, [text('abc'), key(37), text('x')], { exact: true });
    assert.equal(await box().inputValue(), 'ax');
    await page.keyboard.press('Backspace');  // what was typed after the key is the PC's too
    await expectInputs(mark, [text('abc'), key(37), text('x'), key(8)], { exact: true });
  });

  test('in "Send as you type" what "Discard" took back ends the mirrored stretch: a Backspace in the box cannot delete before it', async () => {
    await openPage();
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    const mark = server.mark();
    await browser.context.setOffline(true);
    try {
      await box().click();
      await page.keyboard.type('abc');
      await waitFor(() => page.locator('#discard').isVisible(), 'the Discard button');
      await page.locator('#discard').click();
    } finally {
      await browser.context.setOffline(false);
    }
    assert.equal(await box().inputValue(), 'abc', 'the box still shows it');
    await box().click();
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('x');
    // The PC never got "abc": two Backspaces would delete what was there before.
    await expectInputs(mark, [text('x')], { exact: true });
    assert.equal(await box().inputValue(), 'ax');
  });

  test('in "Send as you type" a text "Discard" puts back into the box is not typed as live typing', async () => {
    await openPage();
    const mark = server.mark();
    await browser.context.setOffline(true);
    try {
      await box().fill('hi');
      await sendButton().click();
      await waitFor(() => page.locator('#discard').isVisible(), 'the Discard button');
      await page.getByRole('switch', { name: 'Send as you type' }).check();
      await page.locator('#discard').click();
    } finally {
      await browser.context.setOffline(false);
    }
    assert.equal(await box().inputValue(), 'hi');
    await box().press('End');
    await page.keyboard.type('x');
    await expectInputs(mark, [text('x')], { exact: true });
  });

  test('Send while a word is composing sends it, committed, and the box keeps the focus (the keyboard stays open)', async () => {
    await openPage();
    const mark = server.mark();
    await box().click();
    await page.keyboard.type('word ');
    await compose('か', 'かな');
    await sendButton().click();
    await expectInputs(mark, [text('word かな')], { exact: true });
    assert.equal(await box().inputValue(), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'text', 'the box keeps the focus');
  });

  test('a module that fails to load, or a page that cannot start, shows an error with a reload button', async () => {
    for (const breakIt of [route => route.abort(), route => route.fulfill({ status: 200, contentType: 'application/javascript', body: 'throw new Error("broken");' })]) {
      if (page && !page.isClosed()) await page.close();
      page = await browser.context.newPage();
      await page.route(/\/js\/words\.js/, breakIt);
      await page.goto(server.url);
      await waitFor(() => page.locator('#start-failed').isVisible(), 'the error');
      assert.match(await page.locator('#start-failed').textContent(), /could not start/);
      await page.unroute(/\/js\/words\.js/);
      await page.getByRole('button', { name: 'Reload' }).click();
      await waitForState('connected');
      assert.equal(await page.locator('#start-failed').isVisible(), false);
    }
  });

  test('a lost connection stops the queue visibly and "Send again" sends what waited, in order', async () => {
    await openPage();
    const mark = server.mark();
    await browser.context.setOffline(true);
    await box().fill('kept');
    await sendButton().click();
    await blur();
    await keyButton('Enter').click();
    await waitFor(() => page.locator('#alert-title').isVisible(), 'the alert');
    await waitForState('unreachable');
    assert.equal(await alertTitle(), 'The PC cannot be reached');
    assert.match(await alertText(), /Waiting to be sent: 1 text and 1 key\./);
    assert.deepEqual(server.inputsSince(mark), []);

    // Back online, the page asks the PC by itself, and once it has answered the button says "Send now":
    // whichever it says when the user taps it, what waited goes out.
    assert.match(await page.locator('#resume').textContent(), /^Send again$/);
    await browser.context.setOffline(false);
    await page.getByRole('button', { name: /^Send (again|now)$/ }).click();
    await expectInputs(mark, [text('kept'), key(13)], { exact: true });
    assert.equal(await page.locator('#alert').isVisible(), false);
  });

  test('a stopped server shows "PC unreachable"; after a restart the old link expires and takes no input', async () => {
    await openPage();
    await historySwitch().check();
    const mark = server.mark();
    await server.stop();
    // The page notices by itself, without the user sending anything.
    await waitForState('unreachable');
    assert.equal(await page.locator('#status-text').textContent(), 'PC unreachable');

    await box().fill('sent while stopped');
    await sendButton().click();
    await waitFor(() => page.locator('#resume').isVisible(), 'the Send again button');
    assert.match(await alertText(), /Waiting to be sent: 1 text\./);

    // The PC starts the server again: a new token, so this page's link no longer works. Coming back to the
    // page checks the connection at once.
    await server.restart();
    tokens.add(server.token);
    reader.addKey(server.key);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitForState('expired');
    assert.equal(await alertTitle(), 'This link has expired');
    assert.equal(await page.locator('#status-text').textContent(), 'Link expired');
    assert.match(await alertText(), /START on the PC makes a new QR code/);
    assert.match(await alertText(), /Not sent: 1 text\./);
    assert.match(await page.locator('#history-list .history-meta').first().textContent(), /not sent/);

    // Nothing more is taken: Send and every key are disabled, and Enter in the box sends nothing.
    await box().fill('more');
    assert.equal(await sendButton().isDisabled(), true);
    for (const [name] of GRID) assert.equal(await keyButton(name).isDisabled(), true, name);
    for (const [name] of STRIP) assert.equal(await stripKey(name).isDisabled(), true, name);
    for (const name of ['Undo Ctrl+Z', 'Mute', 'Ctrl']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).isDisabled(), true, name);
    }
    assert.equal(await page.locator('#pad-left').isDisabled(), true);
    await page.getByRole('switch', { name: 'Enter sends' }).check();
    await box().press('Enter');
    assert.equal(await box().inputValue(), 'more', 'the text stays in the box');
    assert.equal(await alertTitle(), 'This link has expired');
    assert.match(await alertText(), /Not sent: 1 text\.$/);
    assert.equal(await page.locator('#resume').isVisible(), false);
    assert.deepEqual(server.inputsSince(mark), []);
  });

  test('a link with a wrong token shows that it expired when it sends', async () => {
    // The page of the new link works; the same page after another restart holds a wrong token.
    await openPage();
    const mark = server.mark();
    await server.stop();
    await server.restart();
    tokens.add(server.token);
    reader.addKey(server.key);
    await box().fill('wrong token');
    await sendButton().click();
    await waitForState('expired');
    assert.equal(await alertTitle(), 'This link has expired');
    assert.match(await alertText(), /Not sent: 1 text\./);
    assert.deepEqual(server.inputsSince(mark), []);
  });

  test('keyboard focus shows a ring on every control, and each name contains the visible label', async () => {
    await openPage();
    await historySwitch().check();
    await box().fill('first');
    await sendButton().click();
    await waitForState('connected');
    await box().fill('ring');
    await page.setViewportSize({ width: 360, height: 1300 });  // one screen: nothing scrolls between shots

    // From the text box, Tab through the page. Each stop is shot with the focus and without it (the
    // focus back in the box for the strip's keys, which show only then); the ring must change a band all
    // round the control.
    await box().focus();
    const stops = [];
    let move = '';
    for (let i = 0; i < 60; i++) {
      if (move) await page.keyboard.press(move);
      await settled();
      const stop = await page.evaluate(() => {
        const active = document.activeElement;
        if (!active || active === document.body) return null;
        // Where the ring of a control shows: round the card of the text box, round a switch's track.
        const target = active.matches('textarea') ? active.closest('.compose')
          : active.matches('.switch input') ? active.closest('.switch').querySelector('.switch-track') : active;
        const r = target.getBoundingClientRect();
        return { name: active.getAttribute('aria-label') || active.innerText.trim() || active.id,
                 inStrip: !!active.closest('#typing-keys'), rect: { x: r.x, y: r.y, width: r.width, height: r.height } };
      });
      if (!stop || stops.some(s => s.name === stop.name && s.rect.y === stop.rect.y && s.rect.x === stop.rect.x)) break;
      const clip = { x: Math.max(0, stop.rect.x - 7), y: Math.max(0, stop.rect.y - 7),
                     width: stop.rect.width + 14, height: stop.rect.height + 14 };
      clip.width = Math.min(clip.width, 360 - clip.x);
      const focused = await page.screenshot({ clip });
      await page.evaluate(inStrip => {
        const active = document.activeElement;
        active.blur();
        if (inStrip) document.getElementById('text').focus();
        window.vantoroTestStop = active;
      }, stop.inStrip);
      await settled();
      const plain = await page.screenshot({ clip });
      await page.evaluate(() => window.vantoroTestStop.focus());
      stops.push({ ...stop, clip, changed: await changedPixels(focused, plain) });
      // The strip is one Tab stop; its keys are reached with the arrow keys, as in any toolbar.
      move = stop.inStrip && stops.filter(s => s.inStrip).length < STRIP.length ? 'ArrowRight' : 'Tab';
    }
    const names = stops.map(s => s.name);
    for (const expected of ['text', 'Send', 'Esc (Escape)', 'Enter', 'opt-live', 'Clear all', 'first', 'opt-history']) {
      assert.ok(names.some(n => n.includes(expected)), expected + ' is reached by Tab: ' + names.join(' | '));
    }
    assert.equal(stops.filter(s => s.inStrip).length, STRIP.length, 'the strip is reached by Tab: ' + names.join(' | '));
    for (const s of stops) {
      const perimeter = 2 * (s.rect.width + s.rect.height);
      assert.ok(s.changed >= perimeter, `the focus of "${s.name}" changes ${s.changed} pixels, less than ${perimeter}`);
    }

    // Names: each control that shows a text has a name that contains it (what a voice-control user says).
    await box().focus();  // the strip shows too
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    let checked = 0;
    for (const node of nodes) {
      if (node.ignored || !['button', 'switch', 'checkbox'].includes(node.role?.value) || !node.backendDOMNodeId) continue;
      const { object } = await cdp.send('DOM.resolveNode', { backendNodeId: node.backendDOMNodeId });
      const { result } = await cdp.send('Runtime.callFunctionOn', {
        objectId: object.objectId, returnByValue: true,
        functionDeclaration: 'function () { const e = this.closest("label") || this; return e.innerText.replace(/\\s+/g, " ").trim(); }',
      });
      const name = (node.name?.value || '').replace(/\s+/g, ' ');
      assert.ok(name, 'a control without a name: ' + result.value);
      assert.ok(name.includes(result.value), `the name "${name}" lacks the visible "${result.value}"`);
      checked++;
    }
    assert.ok(checked > 25, 'controls checked: ' + checked);
    await page.setViewportSize({ width: 360, height: 640 });
  });

  test('browsers without color-mix() or :focus-visible still show focus rings and borders', async () => {
    // Such a browser (older iOS Safari) drops every declaration that uses color-mix() (and a custom
    // property that holds it is invalid where it is used), and every rule whose selector names
    // :focus-visible: renaming them does the same here.
    await openPage();
    await page.route(/vantoro\.css/, async route => {
      const response = await route.fetch();
      const css = (await response.text()).replace(/color-mix\(/g, 'color-mix-unsupported(')
        .replace(/:focus-visible/g, ':focus-unsupported');
      await route.fulfill({ response, body: css });
    });
    await page.reload();
    await waitForState('connected');
    const looks = await page.evaluate(() => {
      const alert = document.getElementById('alert');
      const seen = {};
      const style = e => getComputedStyle(e);
      seen.alertBorder = style(alert).borderTopStyle + ' ' + style(alert).borderTopColor;
      alert.classList.add('is-expired');
      seen.expiredBorder = style(alert).borderTopStyle + ' ' + style(alert).borderTopColor;
      alert.classList.remove('is-expired');
      seen.topbar = style(document.querySelector('.topbar')).backgroundColor;
      seen.enterEdge = style(document.querySelector('.keygrid .key-enter')).boxShadow;
      return seen;
    });
    const transparent = /rgba\(\d+, \d+, \d+, 0\)|transparent/;
    assert.match(looks.alertBorder, /^solid /);
    assert.doesNotMatch(looks.alertBorder, transparent);
    assert.match(looks.expiredBorder, /^solid /);
    assert.doesNotMatch(looks.expiredBorder, transparent);
    assert.doesNotMatch(looks.topbar, transparent);
    assert.notEqual(looks.enterEdge, 'none');

    // Rings, by their pixels: on a key, on Send, and round the text box.
    await box().fill('x');
    for (const target of [keyButton('Tab'), sendButton()]) {
      await target.focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');  // keyboard focus: the ring shows
      await settled();
      const r = await target.boundingBox();
      const clip = { x: r.x - 7, y: r.y - 7, width: r.width + 14, height: r.height + 14 };
      const focused = await page.screenshot({ clip });
      await blur();
      await settled();
      const plain = await page.screenshot({ clip });
      const changed = await changedPixels(focused, plain);
      assert.ok(changed >= 2 * (r.width + r.height), 'ring pixels: ' + changed);
    }
    const compose = await page.locator('.compose').boundingBox();
    const clip = { x: compose.x - 4, y: compose.y - 4, width: compose.width + 8, height: compose.height + 8 };
    await box().focus();
    await settled();
    const focused = await page.screenshot({ clip });
    await blur();
    await settled();
    const plain = await page.screenshot({ clip });
    assert.ok(await changedPixels(focused, plain) >= 2 * (compose.width + compose.height), 'the ring round the box');
  });

  // Transitions (the ring round the text box fades in) have ended.
  const settled = () => page.evaluate(() => Promise.all(document.getAnimations()
    .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));

  // How many pixels of two screenshots of the same region differ clearly (decoded in the browser).
  async function changedPixels(a, b) {
    return page.evaluate(async ([first, second]) => {
      const decode = async data => {
        const image = new Image();
        image.src = 'data:image/png;base64,' + data;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        return context.getImageData(0, 0, image.width, image.height).data;
      };
      const [x, y] = await Promise.all([decode(first), decode(second)]);
      let changed = 0;
      for (let i = 0; i < x.length; i += 4) {
        if (Math.abs(x[i] - y[i]) + Math.abs(x[i + 1] - y[i + 1]) + Math.abs(x[i + 2] - y[i + 2]) > 60) changed++;
      }
      return changed;
    }, [a.toString('base64'), b.toString('base64')]);
  }

  test('every request went to the PC with a token, and none carried a Referer', () => {
    assert.ok(requests.length > 10);
    for (const r of requests) {
      const url = new URL(r.url);
      assert.ok(origins.has(url.origin), r.url);
      assert.ok(tokens.has(url.searchParams.get('token')), 'token on ' + r.url);
      assert.ok(!r.headers.referer, 'Referer ' + r.headers.referer + ' on ' + r.url);
    }
    const paths = new Set(requests.map(r => new URL(r.url).pathname));
    for (const p of ['/', '/vantoro.css', '/vantoro.js', '/input', '/key', '/pointer']) assert.ok(paths.has(p), p);
    // Input requests are numbered: every one carries an id, and only a try again repeats one.
    const inputs = requests.filter(isInput);
    assert.ok(inputs.length > 10);
    assert.ok(inputs.every(r => /(^|&)id=[A-Za-z0-9._-]{1,64}($|&)/.test(requestFields(r).toString())), 'an input request without an id');
  });
});
