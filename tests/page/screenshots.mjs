// The phone page's pictures for README.md, taken by scripts/screenshots.sh (not a test): the keyboard
// and the touchpad view, as a 360×740 phone at twice the density shows them in the light scheme.
// Usage: node screenshots.mjs <page URL with the token> <folder for page-keyboard.png, page-touchpad.png>
import path from 'node:path';
import { launchBrowser, waitFor } from './harness.mjs';

const [url, folder] = process.argv.slice(2);
if (!url || !folder) {
  console.error('usage: node screenshots.mjs <page URL> <folder>');
  process.exit(2);
}

// The page's own connection state where it has one; any page that has loaded will do otherwise.
async function settled(page) {
  await page.evaluate(() => document.fonts.ready);
  await waitFor(() => page.evaluate(() => !document.body.dataset.state || document.body.dataset.state === 'connected'),
                'the page to connect to the PC');
}

// The button (or tab) that shows a view, found by its name as a user finds it.
async function showView(page, name) {
  const control = page.getByRole('button', { name: new RegExp('^\\s*' + name + '\\s*$', 'i') })
    .or(page.getByRole('tab', { name: new RegExp(name, 'i') })).first();
  await control.click();
  await waitFor(() => page.evaluate(view => !document.body.dataset.view || document.body.dataset.view === view,
                                    name.toLowerCase()),
                'the ' + name + ' view');
}

const browser = await launchBrowser({ deviceScaleFactor: 2 });
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 360, height: 740 });
  await page.emulateMedia({ colorScheme: 'light', reducedMotion: 'reduce' });
  const errors = [];
  page.on('pageerror', error => errors.push(String(error)));
  await page.goto(url);
  await settled(page);

  for (const view of ['Keyboard', 'Touchpad']) {
    await showView(page, view);
    await page.evaluate(() => window.scrollTo(0, 0));
    await settled(page);
    const file = path.join(folder, 'page-' + view.toLowerCase() + '.png');
    await page.screenshot({ path: file, animations: 'disabled', caret: 'hide' });
    console.log('screenshots: ' + file);
  }
  if (errors.length) throw new Error('the page reported errors: ' + errors.join('; '));
} finally {
  await browser.close();
}
