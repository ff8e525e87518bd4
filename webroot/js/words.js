// What the page says about the connection, in words: the status at the top and the box that asks the
// user what to do. Pure functions of the queue's snapshot.

// "1 text and 2 keys": what waits, in words. Button-ups are the page's own business and not named.
export function describeWaiting({ texts, keys, touchpad }) {
  const count = (n, one, many) => n + ' ' + (n === 1 ? one : many);
  const parts = [];
  if (texts) parts.push(count(texts, 'text', 'texts'));
  if (keys) parts.push(count(keys, 'key', 'keys'));
  if (touchpad) parts.push('touchpad input');
  return parts.slice(0, -1).join(', ') + (parts.length > 1 ? ' and ' : '') + parts.slice(-1);
}

// The state as the style sheet colours it (body[data-state]).
export function shownState({ state, stop }) {
  if (state === 'stopped') return stop.reason === 'refused' ? 'failed' : 'unreachable';
  return state;
}

// A page opened without the key that the QR code carries (an old bookmark, a typed or copied address)
// can send nothing; the queue shows it as an expired link, and these words say what to do.
const NO_KEY = {
  title: 'Scan the QR code again',
  text: 'This page was opened without the key that only the QR code on the PC carries, so it sends nothing. ' +
        'Scan the QR code that Vantoro shows now; a bookmark or a typed address does not work.',
};

export function label(snapshot, flashing, noKey = false) {
  switch (snapshot.state) {
    case 'expired': return noKey ? 'No key' : 'Link expired';
    case 'sending': return snapshot.progress ? 'Sending ' + snapshot.progress.part + '/' + snapshot.progress.parts : 'Sending…';
    case 'waiting': return 'Waiting for the PC…';
    case 'retrying': return 'Retrying…';
    case 'stopped': return snapshot.stop.reason === 'refused' ? 'Not sent' : 'PC unreachable';
    case 'unreachable': return 'PC unreachable';
    case 'connected': return flashing ? 'Sent' : 'Connected';
    default: return 'Connecting…';
  }
}

// What a screen reader is told: the connection, not each request ("Sending…" and "Sent" come and go
// with every key).
export function announcement(snapshot, noKey = false) {
  switch (snapshot.state) {
    case 'expired': return noKey ? NO_KEY.title : 'Link expired';
    case 'stopped': return snapshot.stop.reason === 'refused' ? 'Not sent' : 'PC unreachable';
    case 'unreachable': return 'PC unreachable';
    case 'retrying': return 'Retrying';
    case 'connecting': return '';
    default: return 'Connected';  // sending and waiting too: the PC answers
  }
}

const NOT_REACHED = 'Check that Vantoro is running on the PC and that this phone is on the same network.';

// {title, text, resume, discard}: what the box says, or null when it is not shown.
export function alertOf({ state, stop, waiting, lost, textsBack }, noKey = false) {
  if (noKey) return { ...NO_KEY };
  const what = describeWaiting(waiting);
  const waitingText = what ? ' Waiting to be sent: ' + what + '.' : '';
  const decide = { resume: 'Send again', discard: what ? 'Discard ' + what : 'Discard' };
  switch (state) {
    case 'expired':
      return { title: 'This link has expired',
               text: 'Every START on the PC makes a new QR code. Scan the one Vantoro shows now to go on.' +
                     (textsBack ? ' What was not sent is back in the text box.' : '') + (lost ? ' Not sent: ' + lost + '.' : '') };
    case 'stopped':
      if (stop.reason === 'refused') {
        return { title: 'The PC did not accept this', text: 'It answered with error ' + stop.status + '.' + waitingText, ...decide };
      }
      if (stop.back) return { title: 'The PC is back', text: waitingText.trim(), ...decide, resume: 'Send now' };
      if (stop.reason === 'not-answering') {
        return { title: 'The PC is not answering',
                 text: 'It may have typed this already: sending again never types it twice.' + waitingText, ...decide };
      }
      return { title: 'The PC cannot be reached', text: NOT_REACHED + waitingText, ...decide };
    case 'unreachable':
      return { title: 'The PC cannot be reached', text: NOT_REACHED, resume: 'Try again' };
    default:
      return null;
  }
}
