// How the page looks on a 360×640 phone, light and dark: screenshots for a person to look at (saved in
// the build folder), and the checks a person would make of them.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PageServer, ensureScreenshotDir, launchBrowser, waitFor } from './harness.mjs';

// Layout and legibility, measured in the page: no sideways scrolling, touch targets of at least
// 44×44 CSS pixels, every button's label inside its button, and text contrast of 4.5:1 (3:1 for large
// text) against what is really behind it.
function measure({ minTarget = 44 } = {}) {
  const parse = value => {
    let m = value.match(/^rgba?\(([^)]+)\)$/);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r, g, b, a };
    }
    m = value.match(/^color\(srgb ([^)]+)\)$/);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return { r: r * 255, g: g * 255, b: b * 255, a };
    }
    throw new Error('unknown colour ' + value);
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const luminance = c => {
    const f = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const backgroundOf = element => {
    const chain = [];
    for (let e = element; e; e = e.parentElement) chain.unshift(e);
    let color = { r: 255, g: 255, b: 255, a: 1 };
    for (const e of chain) color = over(parse(getComputedStyle(e).backgroundColor), color);
    return color;
  };
  const visible = e => {
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || e.closest('[hidden], .visually-hidden')) return false;
    for (let p = e; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) < 1) return false;
    }
    return true;
  };

  const problems = [];
  if (document.documentElement.scrollWidth > innerWidth) problems.push('scrolls sideways: ' + document.documentElement.scrollWidth);

  for (const e of document.querySelectorAll('button, .switch, textarea')) {
    if (!visible(e)) continue;
    const r = e.getBoundingClientRect();
    const name = e.getAttribute('aria-label') || e.textContent.trim() || e.id;
    if (r.width < minTarget || r.height < minTarget) problems.push(`small target "${name}": ${r.width}×${r.height}`);
    if (r.left < 0 || r.right > innerWidth) problems.push(`"${name}" sticks out sideways`);
    if (e.matches('button')) {
      const label = document.createRange();
      label.selectNodeContents(e);
      const text = label.getBoundingClientRect();
      const style = getComputedStyle(e);
      const inner = { left: r.left + parseFloat(style.borderLeftWidth), right: r.right - parseFloat(style.borderRightWidth) };
      if (text.width && (text.left < inner.left - 0.5 || text.right > inner.right + 0.5)) {
        problems.push(`the label of "${name}" runs over its edge: ${text.width.toFixed(1)} in ${r.width.toFixed(1)}`);
      }
    }
  }

  let checked = 0;
  for (const e of document.querySelectorAll('body *')) {
    const own = [...e.childNodes].some(n => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!own || !visible(e) || e.closest('svg, noscript, .sprite')) continue;
    const style = getComputedStyle(e);
    const background = backgroundOf(e);
    const color = over(parse(style.color), background);
    const [light, dark] = [luminance(color), luminance(background)].sort((a, b) => b - a);
    const ratio = (light + 0.05) / (dark + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    checked++;
    if (ratio < (large ? 3 : 4.5)) problems.push(`low contrast ${ratio.toFixed(2)} for "${e.textContent.trim().slice(0, 30)}"`);
  }
  // Not text, yet read: a switch that is off (3:1 against its card, as any control), and the text box's
  // placeholder (4.5:1, as text).
  const ratioOf = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  for (const track of document.querySelectorAll('.switch-track')) {
    const input = track.parentElement.querySelector('input');
    if (!visible(track) || input.checked || input.disabled) continue;
    const card = backgroundOf(track.parentElement);
    const ratio = ratioOf(over(parse(getComputedStyle(track).backgroundColor), card), card);
    checked++;
    if (ratio < 3) problems.push(`an "off" switch at ${ratio.toFixed(2)} against its card`);
  }
  // The private lock is read by its icon alone: 3:1 against what is behind it, on and off, as any control.
  for (const lock of document.querySelectorAll('.lock')) {
    if (!visible(lock) || lock.disabled) continue;
    const behind = backgroundOf(lock);
    const ratio = ratioOf(over(parse(getComputedStyle(lock).color), behind), behind);
    checked++;
    if (ratio < 3) problems.push(`the lock (pressed ${lock.getAttribute('aria-pressed')}) at ${ratio.toFixed(2)}`);
  }
  for (const box of document.querySelectorAll('textarea')) {
    if (!visible(box) || box.value) continue;
    const style = getComputedStyle(box, '::placeholder');
    const color = parse(style.color);
    color.a *= Number(style.opacity);
    const background = backgroundOf(box);
    const ratio = ratioOf(over(color, background), background);
    checked++;
    if (ratio < 4.5) problems.push(`the placeholder at ${ratio.toFixed(2)}`);
  }
  return { problems, checked, bodyBackground: getComputedStyle(document.body).backgroundColor };
}

// What a phone keyboard leaves of a 740 px high screen.
const KEYBOARD_HEIGHT = 300;

// In the browser: the page's screenshot at the top of a width×height picture, and under it a phone
// keyboard drawn in the same light or dark mode. Returns the PNG as base64.
async function drawWithKeyboard({ data, width, height, keyboard, scale, dark }) {
  const image = new Image();
  image.src = 'data:image/png;base64,' + data;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = width * scale;
  canvas.height = height * scale;
  const c = canvas.getContext('2d');
  c.scale(scale, scale);
  c.drawImage(image, 0, 0, width, height - keyboard);
  const top = height - keyboard;
  const colours = dark ? { bed: '#1f2024', key: '#3c3d42', special: '#2d2e33', text: '#e8e9ed', hint: '#9aa0a6' }
                       : { bed: '#e3e5ea', key: '#ffffff', special: '#cdd1d9', text: '#202124', hint: '#5f6368' };
  c.fillStyle = colours.bed;
  c.fillRect(0, top, width, keyboard);
  c.font = '15px system-ui, sans-serif';
  c.textAlign = 'center';
  c.textBaseline = 'middle';
  c.fillStyle = colours.hint;
  ['Hello', 'Hi', 'Thanks'].forEach((w, i) => c.fillText(w, width * (i + 0.5) / 3, top + 20));
  const rows = [['q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p'], ['a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l'],
                ['⇧', 'z', 'x', 'c', 'v', 'b', 'n', 'm', '⌫'], ['?123', ',', ' ', '.', '⏎']];
  const unit = (width - 6) / 10;
  rows.forEach((row, r) => {
    const y = top + 44 + r * 56;
    const widths = r === 3 ? [1.5, 1, 5, 1, 1.5] : r === 2 ? [1.5, 1, 1, 1, 1, 1, 1, 1, 1.5] : row.map(() => 1);
    let x = 3 + (width - 6 - widths.reduce((a, b) => a + b) * unit) / 2;
    row.forEach((label, i) => {
      const w = widths[i] * unit;
      c.fillStyle = label.length > 1 || '⇧⌫⏎,.'.includes(label) ? colours.special : colours.key;
      c.beginPath();
      c.roundRect(x + 3, y, w - 6, 46, 7);
      c.fill();
      c.fillStyle = colours.text;
      c.font = (label.length > 1 ? 13 : 19) + 'px system-ui, sans-serif';
      c.fillText(label, x + w / 2, y + 23);
      x += w;
    });
  });
  return canvas.toDataURL('image/png').split(',')[1];
}

describe('phone page look', () => {
  const server = new PageServer();
  let browser;
  let page;
  let pixelPage;
  const folder = ensureScreenshotDir();

  before(async () => {
    await server.start();
    browser = await launchBrowser({ deviceScaleFactor: 2 });
    page = await browser.context.newPage();
    pixelPage = await browser.context.newPage();
    await page.bringToFront();
    await page.goto(server.url);
    await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'connected', 'connected');
    const box = page.getByLabel('Text to send to the PC');
    await page.getByRole('switch', { name: 'Keep a history on this phone' }).check();
    for (const t of ['git status', 'Thanks, see you at 10!\nBest regards', 'Meeting notes ✅ — action items for Monday: review the draft, book the room, send the agenda 📅']) {
      await box.fill(t);
      await page.getByRole('button', { name: 'Send', exact: true }).click();
    }
    await waitFor(() => server.inputsSince(0).length >= 3, 'the texts');
    await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'connected', 'idle');
    await box.fill('Hello from my phone 👋');
  });

  after(async () => {
    if (browser) await browser.close();
    await server.close();
  });

  // Reads the colour of screenshot pixels at CSS coordinates, by decoding the PNG in the browser.
  async function pixelsOf(png, points) {
    return pixelPage.evaluate(async ({ data, points, scale }) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + data;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return points.map(([x, y]) => [...context.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data]);
    }, { data: png.toString('base64'), points, scale: 2 });
  }

  // minTexts: how many text elements at least are measured (disabled controls are faded and skipped).
  async function shoot(name, scheme, minTexts = 20) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate(() => document.activeElement && document.activeElement.blur());  // no phone keyboard
    await page.evaluate(() => window.scrollTo(0, 0));
    // Colours fade when the scheme changes: measure the settled page.
    await page.evaluate(() => Promise.all(document.getAnimations()
      .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));
    const { problems, checked, bodyBackground } = await page.evaluate(measure);
    assert.deepEqual(problems, [], name);
    assert.ok(checked >= minTexts, 'text elements checked: ' + checked);

    writeFileSync(path.join(folder, name + '.png'), await page.screenshot());
    // The whole page as a phone as tall as the page shows it: a full-page capture would leave the view
    // switch, which sticks to the bottom of the screen, in the middle of the picture.
    const tall = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({ width: 360, height: tall });
    const png = await page.screenshot();
    writeFileSync(path.join(folder, name + '-full.png'), png);
    await page.setViewportSize({ width: 360, height: 640 });

    // What the screen shows is what the style sheet says: the page background at the left margin, the
    // Enter key just inside its left end.
    const enter = page.getByRole('button', { name: 'Enter', exact: true });
    const box = await enter.boundingBox();
    // A disabled key is faded over its card.
    const enterBackground = await enter.evaluate(b => {
      const channels = c => c.match(/[\d.]+/g).slice(0, 3).map(Number);
      const key = channels(getComputedStyle(b).backgroundColor);
      const card = channels(getComputedStyle(b.closest('.card')).backgroundColor);
      const opacity = Number(getComputedStyle(b).opacity);
      return 'rgb(' + key.map((v, i) => Math.round(v * opacity + card[i] * (1 - opacity))).join(', ') + ')';
    });
    const [margin, key] = (await pixelsOf(png, [[3, 330], [box.x + 5, box.y + box.height / 2]]))
      .map(p => p.slice(0, 3));
    const rgb = c => c.match(/\d+/g).slice(0, 3).map(Number);
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
    assert.ok(near(margin, rgb(bodyBackground)), `page background ${margin} vs ${bodyBackground}`);
    assert.ok(near(key, rgb(enterBackground)), `Enter key ${key} vs ${enterBackground}`);
    const brightness = (margin[0] + margin[1] + margin[2]) / 3;
    if (scheme === 'dark') assert.ok(brightness < 40, 'dark background: ' + margin);
    else assert.ok(brightness > 215, 'light background: ' + margin);
  }

  // The phone keyboard open on a 360×740 screen: the visible area shrinks to the part above it, and the
  // strip of keys must sit right on top of the keyboard. The saved picture shows the page's screenshot
  // over a drawn keyboard, as the phone shows them together.
  async function shootTyping(name, scheme) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width: 360, height: 740 });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.getByLabel('Text to send to the PC').focus();
    await page.setViewportSize({ width: 360, height: 740 - KEYBOARD_HEIGHT });
    const strip = page.getByRole('toolbar', { name: 'Keys while typing' });
    await waitFor(() => strip.evaluate(s => !s.hidden &&
      Math.abs(s.getBoundingClientRect().bottom - (visualViewport.offsetTop + visualViewport.height)) < 1), 'the docked strip');
    await page.evaluate(() => Promise.all(document.getAnimations()
      .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));
    const { problems } = await page.evaluate(measure);
    assert.deepEqual(problems, [], name);

    const shot = await page.screenshot();
    const picture = await pixelPage.evaluate(drawWithKeyboard, {
      data: shot.toString('base64'), width: 360, height: 740, keyboard: KEYBOARD_HEIGHT, scale: 2, dark: scheme === 'dark',
    });
    const png = Buffer.from(picture, 'base64');
    writeFileSync(path.join(folder, name + '.png'), png);

    // In the picture: the strip's keys just above the keyboard, each in its own colour.
    const visible = 740 - KEYBOARD_HEIGHT;
    const stripBox = await strip.boundingBox();
    assert.ok(Math.abs(stripBox.y + stripBox.height - visible) < 1, 'strip bottom ' + JSON.stringify(stripBox));
    const enter = strip.getByRole('button', { name: 'Enter', exact: true });
    const esc = strip.getByRole('button', { name: 'Esc (Escape)', exact: true });
    const points = [];
    for (const key of [enter, esc]) {
      const b = await key.boundingBox();
      points.push([b.x + b.width / 2, b.y + 8]);  // inside the drawn key, above its label
    }
    const colours = await Promise.all([enter, esc].map(k => k.evaluate(b => getComputedStyle(b).backgroundColor)));
    const pixels = (await pixelsOf(png, points)).map(p => p.slice(0, 3));
    const rgb = c => c.match(/\d+/g).slice(0, 3).map(Number);
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
    pixels.forEach((p, i) => assert.ok(near(p, rgb(colours[i])), `strip key ${p} vs ${colours[i]}`));

    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.setViewportSize({ width: 360, height: 640 });
  }

  // The touchpad view on a 360×740 phone: the pad fills what the screen has left above the shortcuts and
  // the view switch, every control within reach and at least 44×44, nothing scrolls.
  async function shootTouchpad(name, scheme) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width: 360, height: 740 });
    await page.getByRole('button', { name: 'Touchpad', exact: true }).click();
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.evaluate(() => Promise.all(document.getAnimations()
      .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));
    const { problems, checked } = await page.evaluate(measure);
    assert.deepEqual(problems, [], name);
    assert.ok(checked >= 20, 'text elements checked: ' + checked);
    const png = await page.screenshot();
    writeFileSync(path.join(folder, name + '.png'), png);

    const fits = await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight);
    assert.ok(fits, 'the touchpad view fits the screen without scrolling');
    const pad = await page.locator('#pad').boundingBox();
    assert.ok(pad.height >= 280 && pad.width >= 300, 'a large pad: ' + JSON.stringify(pad));
    // The thumb's half of the screen holds the buttons: the lowest two thirds.
    for (const label of ['Left click', 'Right click', 'Undo Ctrl+Z', 'Play/Pause', 'Keyboard']) {
      const b = await page.getByRole('button', { name: label, exact: true }).boundingBox();
      assert.ok(b.y >= 740 / 3 && b.y + b.height <= 740, label + ' within reach: ' + JSON.stringify(b));
    }
    // What the screen shows is what the style sheet says: the pad's colour inside it, the current view's
    // tab in its accent tint.
    const colours = await page.evaluate(() => [getComputedStyle(document.getElementById('pad')).backgroundColor,
      getComputedStyle(document.querySelector('.view-button[aria-current="page"]')).backgroundColor]);
    const tab = await page.getByRole('button', { name: 'Touchpad', exact: true }).boundingBox();
    const pixels = (await pixelsOf(png, [[pad.x + 20, pad.y + 20], [tab.x + 8, tab.y + tab.height / 2]]))
      .map(p => p.slice(0, 3));
    const rgb = c => c.match(/\d+/g).slice(0, 3).map(Number);
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
    assert.ok(near(pixels[0], rgb(colours[0])), `pad ${pixels[0]} vs ${colours[0]}`);
    assert.ok(near(pixels[1], rgb(colours[1])), `tab ${pixels[1]} vs ${colours[1]}`);

    await page.getByRole('button', { name: 'Keyboard', exact: true }).click();
    await page.setViewportSize({ width: 360, height: 640 });
  }

  // A screen of width×height in a view, measured and saved as name.png. Returns the page's measures.
  async function shootScreen(name, scheme, view, width, height, minTexts = 20) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width, height });
    await page.evaluate(() => document.activeElement && document.activeElement.blur());  // no phone keyboard
    await page.getByRole('button', { name: view, exact: true }).click();
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.evaluate(() => Promise.all(document.getAnimations()
      .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));
    const { problems, checked } = await page.evaluate(measure);
    assert.deepEqual(problems, [], name);
    assert.ok(checked >= minTexts, 'text elements checked: ' + checked);
    writeFileSync(path.join(folder, name + '.png'), await page.screenshot());
  }

  // A phone held sideways: the touchpad and its buttons stay on the short screen, beside the modifiers
  // and the shortcuts; the view switch sits in the top bar.
  async function shootLandscape(scheme) {
    await shootScreen(scheme + '-landscape-touchpad', scheme, 'Touchpad', 740, 360);
    for (const label of ['Left click', 'Right click', 'Ctrl', 'Touchpad settings', 'Keyboard', 'Undo Ctrl+Z', 'Play/Pause']) {
      const b = await page.getByRole('button', { name: label, exact: true }).boundingBox();
      assert.ok(b.y >= 0 && b.y + b.height <= 360 && b.x >= 0 && b.x + b.width <= 740, label + ' on screen: ' + JSON.stringify(b));
    }
    const pad = await page.locator('#pad').boundingBox();
    assert.ok(pad.height >= 150 && pad.width >= 300 && pad.y + pad.height <= 360, 'a large pad: ' + JSON.stringify(pad));
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight), 'nothing to scroll');
    await shootScreen(scheme + '-landscape-keyboard', scheme, 'Keyboard', 740, 360);
    await page.setViewportSize({ width: 360, height: 640 });
  }

  test('keyboard view, light and dark, 360×740', async () => {
    await shootScreen('light-keyboard-740', 'light', 'Keyboard', 360, 740);
    await shootScreen('dark-keyboard-740', 'dark', 'Keyboard', 360, 740);
    await page.setViewportSize({ width: 360, height: 640 });
  });
  test('landscape, light, 740×360', () => shootLandscape('light'));
  test('landscape, dark, 740×360', () => shootLandscape('dark'));

  test('the narrowest phones, 320×640: every label inside its key, in both views and the key strip', async () => {
    await shootScreen('light-320-keyboard', 'light', 'Keyboard', 320, 640);
    await shootScreen('light-320-touchpad', 'light', 'Touchpad', 320, 640);
    await page.getByRole('button', { name: 'Keyboard', exact: true }).click();
    await page.getByLabel('Text to send to the PC').focus();
    await waitFor(() => page.getByRole('toolbar', { name: 'Keys while typing' }).isVisible(), 'the strip');
    // Eight keys in 320 px leave each 39.5 px: less than the 44 px asked for elsewhere, well above the
    // 24 px that WCAG's level AA asks for, and every label fits.
    const { problems } = await page.evaluate(measure, { minTarget: 39 });
    assert.deepEqual(problems, [], 'with the key strip');
    await page.evaluate(() => document.activeElement.blur());
    await page.setViewportSize({ width: 360, height: 640 });
  });

  test('the touchpad settings, light and dark, 360×740', async () => {
    for (const scheme of ['light', 'dark']) {
      await shootScreen(scheme + '-touchpad', scheme, 'Touchpad', 360, 740);
      await page.getByRole('button', { name: 'Touchpad settings', exact: true }).click();
      const sheet = page.getByRole('dialog', { name: 'Touchpad' });
      await waitFor(() => sheet.isVisible(), 'the sheet');
      const { problems } = await page.evaluate(measure);
      assert.deepEqual(problems, [], 'the sheet');
      writeFileSync(path.join(folder, scheme + '-touchpad-settings.png'), await page.screenshot());
      await sheet.getByRole('button', { name: 'Done' }).click();
    }
    await page.getByRole('button', { name: 'Keyboard', exact: true }).click();
    await page.setViewportSize({ width: 360, height: 640 });
  });

  test('light, 360×640', () => shoot('light', 'light'));
  test('touchpad, light, 360×740', () => shootTouchpad('light-touchpad', 'light'));
  test('touchpad, dark, 360×740', () => shootTouchpad('dark-touchpad', 'dark'));
  test('keyboard open: the key strip above it, light, 360×740', () => shootTyping('light-keyboard', 'light'));
  test('keyboard open: the key strip above it, dark, 360×740', () => shootTyping('dark-keyboard', 'dark'));
  test('dark, 360×640', () => shoot('dark', 'dark'));

  test('"send as you type" on, dark', async () => {
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    await shoot('dark-live', 'dark');
    await page.getByRole('switch', { name: 'Send as you type' }).uncheck();
  });

  test('a private text: the lock on beside Send, and what it does said under the box, light and dark', async () => {
    const lock = page.getByRole('button', { name: 'Private' });
    assert.equal(await lock.getAttribute('aria-pressed'), 'false');
    assert.match(await lock.getAttribute('title'), /not kept on this phone/);
    await lock.click();
    assert.equal(await lock.getAttribute('aria-pressed'), 'true');
    assert.match(await page.locator('#private-note').textContent(), /^Private: the PC hides it .* keeps it nowhere\. Off after Send\.$/s);
    await shoot('light-private', 'light');
    await shoot('dark-private', 'dark');
    await lock.click();
    assert.equal(await lock.getAttribute('aria-pressed'), 'false');
  });

  test('a page opened without the key, light and dark', async () => {
    const keyless = await browser.context.newPage();
    try {
      await keyless.goto(server.url.split('#')[0]);
      await waitFor(async () => (await keyless.evaluate(() => document.body.dataset.state)) === 'expired', 'no key');
      for (const scheme of ['light', 'dark']) {
        await keyless.emulateMedia({ colorScheme: scheme });
        // Colours fade when the scheme changes: measure the settled page.
        await keyless.evaluate(() => Promise.all(document.getAnimations()
          .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));
        const { problems } = await keyless.evaluate(measure);
        assert.deepEqual(problems, [], scheme);
        writeFileSync(path.join(folder, scheme + '-no-key.png'), await keyless.screenshot());
      }
    } finally {
      await keyless.close();
    }
  });

  test('PC unreachable, light and dark', async () => {
    await server.stop();
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'unreachable', 'unreachable');
    await shoot('light-unreachable', 'light');
    await shoot('dark-unreachable', 'dark');
    // In the touchpad view the box lies over the pad.
    for (const scheme of ['light', 'dark']) await shootScreen(scheme + '-unreachable-touchpad', scheme, 'Touchpad', 360, 740);
    await page.getByRole('button', { name: 'Keyboard', exact: true }).click();
    await page.setViewportSize({ width: 360, height: 640 });
  });

  test('link expired, light and dark', async () => {
    await server.restart();
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'expired', 'expired');
    // Send and the keys are off: the link cannot send anything any more.
    await shoot('light-expired', 'light', 12);
    await shoot('dark-expired', 'dark', 12);
  });
});
