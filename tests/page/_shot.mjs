import { PageServer, launchBrowser, waitFor } from './harness.mjs';
const server = new PageServer();
await server.start();
const browser = await launchBrowser({ deviceScaleFactor: 2 });
const page = await browser.context.newPage();
await page.setViewportSize({ width: 360, height: 740 });
await page.goto(server.url);
await waitFor(async () => (await page.evaluate(() => document.body.dataset.state)) === 'connected', 'connected');
for (const scheme of ['light', 'dark']) {
  await page.emulateMedia({ colorScheme: scheme });
  await page.getByRole('button', { name: 'Touchpad' }).click();
  await page.waitForTimeout(300);
  await page.screenshot({ path: `/tmp/exp12/${scheme}-touchpad.png` });
  await page.getByRole('button', { name: 'Keyboard' }).click();
  await page.waitForTimeout(300);
  await page.screenshot({ path: `/tmp/exp12/${scheme}-keyboard.png`, fullPage: true });
}
const errors = [];
page.on('pageerror', e => errors.push(String(e)));
console.log('errors', errors);
await browser.close();
await server.close();
