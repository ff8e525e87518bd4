// The touchpad's gestures as a state machine without a page: finger events with their times go in,
// pointer events for the PC come out. The touchpad view feeds it and schedules its one timer.
//
// Gestures: one finger moves the pointer. A short touch that did not move is a tap, clicked once no
// second touch followed within DOUBLE_TAP_MS; a second touch right after a tap that moves drags (left
// button held until it lifts), and one that only taps makes a double click. Two fingers that lift soon
// without moving right-click; moving, they scroll. One finger in the strip at the pad's right edge
// scrolls too, and taps there like anywhere else. A finger that lands while another already does
// something is ignored until it lifts.

export const TAP_SLOP_PX = 10;      // a finger that moves further is moving, not tapping
export const TAP_MS = 250;          // a touch shorter than this that did not move is a tap
export const DOUBLE_TAP_MS = 280;   // a tap waits this long for a second touch that would start a drag
export const TWO_FINGER_TAP_MS = 400;
export const NOTCH_PX = 24;         // finger travel per wheel notch at scroll speed 1

// A slow finger moves the PC's pointer GAIN pixels per CSS pixel, for precision; the gain grows with
// the finger's speed up to MAX_GAIN, so that one swipe crosses the screen.
export const GAIN = 1.5;
export const MAX_GAIN = 6;
const SLOW_SPEED = 0.25;  // CSS px per ms: up to here the gain is GAIN...
const FAST_SPEED = 1.6;   // ...and from here MAX_GAIN

export function gainFor(speed) {
  const between = Math.max(0, Math.min(1, (speed - SLOW_SPEED) / (FAST_SPEED - SLOW_SPEED)));
  return GAIN + (MAX_GAIN - GAIN) * between * between;
}

const click = button => ({ type: 'button', button, action: 'click' });

export class GestureMachine {
  // pointerSpeed multiplies the gain curve, scrollSpeed the wheel notches per finger travel.
  constructor({ pointerSpeed = 1, scrollSpeed = 1 } = {}) {
    this.pointerSpeed = pointerSpeed;
    this.scrollSpeed = scrollSpeed;
    this.fingers = new Map();  // id -> {x, y, time, startX, startY, startTime}
    this.gesture = null;       // {kind: 'one'|'second'|'drag'|'two'|'strip'|'done', ...}
    this.pendingTap = null;    // {deadline}: a tap waiting to see whether a drag follows
    this.residue = { x: 0, y: 0 };  // fractions of a PC pixel not sent yet
    this.speed = 0;            // the finger's recent speed, CSS px per ms
    this.out = [];
  }

  // The time at which tick() has something to do, or null.
  // While a finger is down after a tap, the tap waits for what that finger does.
  get deadline() {
    return this.pendingTap && !this.fingers.size ? this.pendingTap.deadline : null;
  }

  get dragging() { return !!this.gesture && this.gesture.kind === 'drag'; }
  get scrollingInStrip() { return !!this.gesture && this.gesture.kind === 'strip' && this.gesture.moved; }
  get touching() { return this.fingers.size > 0; }

  // {id, x, y, time, inStrip}: a finger lands. Returns the pointer events it makes.
  down({ id, x, y, time, inStrip = false }) {
    this.fingers.set(id, { x, y, time, startX: x, startY: y, startTime: time });
    const gesture = this.gesture;
    if (this.fingers.size === 1) {
      this.speed = 0;
      this.residue = { x: 0, y: 0 };
      if (inStrip) this.gesture = { kind: 'strip', id, moved: false, scroll: 0, axis: 'y' };
      else if (this.pendingTap) this.gesture = { kind: 'second', id, moved: false };
      else this.gesture = { kind: 'one', id, moved: false };
    } else if (this.fingers.size === 2 && gesture && !gesture.moved &&
               (gesture.kind === 'one' || gesture.kind === 'second' || gesture.kind === 'strip')) {
      this.clickPendingTap();
      this.gesture = { kind: 'two', moved: false, scroll: 0, axis: null, startTime: time };
    }
    return this.take();
  }

  move({ id, x, y, time }) {
    const finger = this.fingers.get(id);
    const gesture = this.gesture;
    if (!finger) return this.take();
    const dx = x - finger.x, dy = y - finger.y, ms = time - finger.time;
    Object.assign(finger, { x, y, time });
    if (!gesture || (gesture.id !== undefined && id !== gesture.id)) return this.take();  // a finger that joined: ignored
    const beyondSlop = Math.hypot(x - finger.startX, y - finger.startY) > TAP_SLOP_PX;
    switch (gesture.kind) {
      case 'one':
      case 'second':
        if (gesture.moved) {
          this.movePointer(dx, dy, ms);
        } else if (beyondSlop) {
          gesture.moved = true;
          if (gesture.kind === 'second') {
            this.pendingTap = null;  // the tap before becomes the start of a drag
            gesture.kind = 'drag';
            this.out.push({ type: 'button', button: 'left', action: 'down' });
          }
          // The way to here counts too: the pointer goes exactly as far as the finger did.
          this.movePointer(x - finger.startX, y - finger.startY, time - finger.startTime);
        }
        break;
      case 'drag':
        this.movePointer(dx, dy, ms);
        break;
      case 'strip':
        if (gesture.moved) {
          this.scroll(0, dy);
        } else if (beyondSlop) {
          this.clickPendingTap();
          gesture.moved = true;
          this.scroll(0, y - finger.startY);
        }
        break;
      case 'two': {
        // The fingers scroll by their average travel: each finger's move counts by its share.
        const share = 1 / this.fingers.size;
        if (gesture.moved) {
          this.scroll(dx * share, dy * share);
        } else if (beyondSlop) {
          gesture.moved = true;
          let sumX = 0, sumY = 0;
          for (const each of this.fingers.values()) { sumX += each.x - each.startX; sumY += each.y - each.startY; }
          this.scroll(sumX * share, sumY * share);
        }
        break;
      }
      default:
    }
    return this.take();
  }

  // A finger lifts; cancelled when the browser took it away (pointercancel).
  up({ id, time }, cancelled = false) {
    const finger = this.fingers.get(id);
    if (!finger) return this.take();
    this.fingers.delete(id);
    const gesture = this.gesture;
    if (gesture && gesture.id !== undefined && id !== gesture.id) return this.take();  // a finger that joined: the gesture goes on
    const short = time - finger.startTime < TAP_MS;
    if (gesture) {
      switch (gesture.kind) {
        case 'one':
          if (!gesture.moved && short && !cancelled) this.pendingTap = { deadline: time + DOUBLE_TAP_MS };
          break;
        case 'second':
        case 'strip':
          if (gesture.moved) break;  // a drag ended above; a scroll in the strip clicked the tap before it
          if (!short || cancelled) {
            this.clickPendingTap();  // held long or taken away: the tap before still counts
          } else if (this.pendingTap) {
            // A second tap: a double click, both clicks in one request.
            this.pendingTap = null;
            this.out.push(click('left'), click('left'));
          } else {
            this.pendingTap = { deadline: time + DOUBLE_TAP_MS };  // a first tap in the strip
          }
          break;
        case 'two':
          if (!gesture.moved && !cancelled && time - gesture.startTime < TWO_FINGER_TAP_MS) this.out.push(click('right'));
          break;
        case 'drag':
          this.out.push({ type: 'button', button: 'left', action: 'up' });
          break;
        default:
      }
    }
    // What the fingers still down do now is nothing: they only lift.
    this.gesture = this.fingers.size ? { kind: 'done' } : null;
    return this.take();
  }

  cancel(event) { return this.up(event, true); }

  // The clock reached `now`: a tap that no second touch followed is a click.
  tick(now) {
    const deadline = this.deadline;
    if (deadline !== null && now >= deadline) this.clickPendingTap();
    return this.take();
  }

  // Ends whatever the fingers were doing, without a click (the page is hidden, the view changes): a drag
  // lets its button go, and a tap that waited is forgotten.
  reset() {
    if (this.dragging) this.out.push({ type: 'button', button: 'left', action: 'up' });
    this.gesture = null;
    this.pendingTap = null;
    this.fingers.clear();
    return this.take();
  }

  // ---- internals

  take() { return this.out.splice(0); }

  clickPendingTap() {
    if (!this.pendingTap) return;
    this.pendingTap = null;
    this.out.push(click('left'));
  }

  // A finger moved by (dx, dy) CSS pixels in ms milliseconds: the pointer moves by that times the gain.
  movePointer(dx, dy, ms) {
    const instant = Math.hypot(dx, dy) / Math.max(ms, 8);
    this.speed = this.speed ? this.speed * 0.5 + instant * 0.5 : instant;
    const gain = gainFor(this.speed) * this.pointerSpeed;
    this.residue.x += dx * gain;
    this.residue.y += dy * gain;
    const x = Math.round(this.residue.x);
    const y = Math.round(this.residue.y);
    this.residue.x -= x;
    this.residue.y -= y;
    if (x || y) this.out.push({ type: 'move', dx: x, dy: y });
  }

  // Fingers travelled (dx, dy) CSS pixels while scrolling: whole notches go out, the rest waits. The
  // content follows the fingers, as on the phone: fingers up scroll down.
  scroll(dx, dy) {
    const gesture = this.gesture;
    if (!gesture.axis) gesture.axis = Math.abs(dy) >= Math.abs(dx) ? 'y' : 'x';
    gesture.scroll += gesture.axis === 'y' ? dy : -dx;
    const notchPx = NOTCH_PX / this.scrollSpeed;
    const notches = Math.trunc(gesture.scroll / notchPx);
    if (notches) {
      gesture.scroll -= notches * notchPx;
      this.out.push({ type: gesture.axis === 'y' ? 'wheel' : 'hwheel', notches });
    }
  }
}
