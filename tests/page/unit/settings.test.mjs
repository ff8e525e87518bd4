// The settings' one owner: set() checks, keeps and tells; what was stored is checked when read.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createSettings } from '../../../webroot/js/settings.js';

test('set checks the value, keeps it and tells the listeners; a bad value or stored entry changes nothing', () => {
  const writes = [];
  const settings = createSettings({ read: () => ({ live: 'yes', view: 'touchpad', pointerSpeed: 9 }), write: v => writes.push({ ...v }) });
  assert.equal(settings.get('live'), false, 'a damaged entry falls back to the default');
  assert.equal(settings.get('view'), 'touchpad');
  assert.equal(settings.get('pointerSpeed'), 1);
  const told = [];
  settings.subscribe((name, value) => told.push([name, value]));
  assert.equal(settings.set('live', true), true);
  assert.equal(settings.set('pointerSpeed', 0.1), false);
  assert.equal(settings.set('unknown', 1), false);
  assert.equal(settings.set('scrollSpeed', 2, { save: false }), true);
  assert.deepEqual(told, [['live', true], ['scrollSpeed', 2]]);
  assert.equal(writes.length, 1, 'a moving slider is kept once let go');
  assert.equal(writes[0].live, true);
  assert.equal(settings.get('pointerSpeed'), 1);
});
