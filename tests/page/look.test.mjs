// How the page looks on a 360×640 phone, light and dark: screenshots for a person to look at (saved in
// the build folder), and the checks a person would make of them.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PageServer, ensureScreenshotDir, launchBrowser, waitFor } from './harness.mjs';

// Layout and legibility, measured in the page: no sideways scrolling, touch targets of at least
// 44×44 CSS pixels, and text contrast of 4.5:1 (3:1 for large text) against what is really behind it.
function measure() {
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
    if (r.width < 44 || r.height < 44) problems.push(`small target "${name}": ${r.width}×${r.height}`);
    if (r.left < 0 || r.right > innerWidth) problems.push(`"${name}" sticks out sideways`);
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
  return { problems, checked, bodyBackground: getComputedStyle(document.body).backgroundColor };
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

  async function shoot(name, scheme) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate(() => window.scrollTo(0, 0));
    // Colours fade when the scheme changes: measure the settled page.
    await page.evaluate(() => Promise.all(document.getAnimations()
      .filter(a => a instanceof CSSTransition).map(a => a.finished.catch(() => {}))));
    const { problems, checked, bodyBackground } = await page.evaluate(measure);
    assert.deepEqual(problems, [], name);
    assert.ok(checked > 20, 'text elements checked: ' + checked);

    writeFileSync(path.join(folder, name + '.png'), await page.screenshot());
    const png = await page.screenshot({ fullPage: true });
    writeFileSync(path.join(folder, name + '-full.png'), png);

    // What the screen shows is what the style sheet says: the page background at the left margin, the
    // Enter key just inside its left end.
    const enter = page.getByRole('button', { name: 'Enter', exact: true });
    const box = await enter.boundingBox();
    const enterBackground = await enter.evaluate(b => getComputedStyle(b).backgroundColor);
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

  test('light, 360×640', () => shoot('light', 'light'));
  test('dark, 360×640', () => shoot('dark', 'dark'));

  test('"send as you type" on, dark', async () => {
    await page.getByRole('switch', { name: 'Send as you type' }).check();
    await shoot('dark-live', 'dark');
    await page.getByRole('switch', { name: 'Send as you type' }).uncheck();
  });

  test('PC unreachable, light and dark', async () => {
    await server.stop();
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'unreachable', 'unreachable');
    await shoot('light-unreachable', 'light');
    await shoot('dark-unreachable', 'dark');
  });

  test('link expired, light and dark', async () => {
    await server.restart();
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'expired', 'expired');
    await shoot('light-expired', 'light');
    await shoot('dark-expired', 'dark');
  });
});
