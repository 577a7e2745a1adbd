// The page's side of the host bridge, installed before any page script runs.
// Its presence as window.__PENWOLD__ is what tells the page it runs inside
// the desktop host.
(function () {
  'use strict';
  if (window.__PENWOLD__) return;

  var HANDLER = 'penwold';
  // Replaced by the host with this launch's key when it installs the shim;
  // the host answers only messages that carry it.
  var FRAME_KEY = '@@PENWOLD_FRAME_KEY@@';
  var CHANNEL_PREFIX = '__CHANNEL__:';
  var callbacks = new Map();
  var nextCallbackId = 1;

  function transport() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers[HANDLER];
    if (!handler) throw new Error('the host bridge is not available');
    return handler;
  }

  function transformCallback(callback, once) {
    var id = nextCallbackId++;
    callbacks.set(id, function (payload) {
      if (once) callbacks.delete(id);
      if (callback) callback(payload);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    var callback = callbacks.get(id);
    if (callback) callback(payload);
  }

  // Messages arrive numbered; the handler sees them strictly in index order,
  // early arrivals wait for the gap to fill, and the callback is released once
  // everything up to the end marker has been delivered.
  function Channel(onmessage) {
    var self = this;
    var nextIndex = 0;
    var pending = new Map();
    this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
    this.id = transformCallback(function (item) {
      if (!item || typeof item.index !== 'number') return;
      if (item.index < nextIndex) return;
      pending.set(item.index, item);
      while (pending.has(nextIndex)) {
        var next = pending.get(nextIndex);
        pending.delete(nextIndex);
        nextIndex += 1;
        if (next.end) {
          unregisterCallback(self.id);
          pending.clear();
          return;
        }
        self.onmessage(next.message);
      }
    }, false);
  }
  Channel.prototype.toJSON = function () {
    return CHANNEL_PREFIX + this.id;
  };

  function toArrayBuffer(value) {
    if (value instanceof ArrayBuffer) return value;
    if (ArrayBuffer.isView(value)) {
      return value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength);
    }
    return null;
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function decodeBase64(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  // Replies are JSON text: {"ok": value}, {"err": "message"}, or
  // {"bin": "<base64>"} for raw bytes, which resolve as an ArrayBuffer. An
  // ArrayBuffer or typed array handed over directly is accepted as well.
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args, key: FRAME_KEY });
      } catch (error) {
        reject(errorText(error));
        return;
      }
      var sent;
      try {
        sent = Promise.resolve(transport().postMessage(message));
      } catch (error) {
        reject(errorText(error));
        return;
      }
      sent.then(function (reply) {
        var bytes = toArrayBuffer(reply);
        if (bytes) {
          resolve(bytes);
          return;
        }
        var envelope;
        try {
          envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
        } catch (error) {
          reject('the host sent an unreadable reply');
          return;
        }
        if (envelope && typeof envelope.bin === 'string') {
          try {
            resolve(decodeBase64(envelope.bin));
          } catch (error) {
            reject('the host sent unreadable bytes');
          }
        } else if (envelope && Object.prototype.hasOwnProperty.call(envelope, 'err')) reject(String(envelope.err));
        else if (envelope && Object.prototype.hasOwnProperty.call(envelope, 'ok')) resolve(envelope.ok);
        else reject('the host sent an unreadable reply');
      }, function (error) {
        reject(errorText(error));
      });
    });
  }

  // Events: `target` is '*' for any window or a window label.
  function listen(event, handler, options) {
    var target = options && options.target ? options.target : '*';
    var callbackId = transformCallback(handler, false);
    return invoke('event_listen', { event: event, target: target, handler: callbackId }).then(function (eventId) {
      return function unlistenThis() {
        unregisterCallback(callbackId);
        return invoke('event_unlisten', { event: event, eventId: eventId });
      };
    }, function (error) {
      unregisterCallback(callbackId);
      throw error;
    });
  }

  function unlisten(event, eventId) {
    return invoke('event_unlisten', { event: event, eventId: eventId });
  }

  // ---- window drag regions ----
  // A press on an element carrying data-window-drag-region moves the window;
  // "deep" extends that to the whole subtree. Clickable elements block the
  // drag unless they carry the attribute themselves.
  var DRAG_ATTRIBUTE = 'data-window-drag-region';
  var CLICKABLE_TAGS = { A: 1, BUTTON: 1, INPUT: 1, SELECT: 1, TEXTAREA: 1, LABEL: 1, OPTION: 1, SUMMARY: 1, AUDIO: 1, VIDEO: 1 };
  var INTERACTIVE_ROLES = {
    button: 1, link: 1, checkbox: 1, radio: 1, switch: 1, tab: 1, menuitem: 1, menuitemcheckbox: 1,
    menuitemradio: 1, option: 1, textbox: 1, searchbox: 1, combobox: 1, slider: 1, spinbutton: 1, treeitem: 1,
    gridcell: 1, listbox: 1, scrollbar: 1
  };

  function isClickable(element) {
    if (CLICKABLE_TAGS[element.tagName]) return true;
    if (element.isContentEditable) return true;
    var editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    if (element.hasAttribute('tabindex')) return true;
    var role = element.getAttribute('role');
    return !!(role && INTERACTIVE_ROLES[role.trim().toLowerCase()]);
  }

  function isDragRegion(target) {
    for (var node = target; node && node.nodeType === 1; node = node.parentElement) {
      var value = node.getAttribute(DRAG_ATTRIBUTE);
      if (value !== null) {
        if (node === target || value === 'deep') return true;
        continue; // a bare region covers only itself
      }
      if (isClickable(node)) return false;
    }
    return false;
  }

  function onMouseDown(event) {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    event.preventDefault();
    if (event.detail === 2) invoke('window_toggle_maximize', {}).catch(function () {});
    else if (event.detail === 1) invoke('window_start_drag', {}).catch(function () {});
  }
  window.addEventListener('mousedown', onMouseDown, true);

  var bridge = {
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    Channel: Channel,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    isDragRegion: isDragRegion,
    __runCallback: runCallback,
    __channelMessage: runCallback
  };
  Object.freeze(bridge);
  Object.defineProperty(window, '__PENWOLD__', { value: bridge, writable: false, configurable: false, enumerable: false });
})();
