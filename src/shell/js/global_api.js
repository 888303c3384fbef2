// The shell's global page API, `window.__SHELL__`: one member per command module,
// over the low-level call object that every document gets.
(function () {
  'use strict';
  const ipc = window.__SHELL_IPC__;
  if (!ipc || window.__SHELL__) return;

  function invoke(cmd, args, options) {
    return ipc.invoke(cmd, args === undefined ? {} : args, options);
  }
  function transformCallback(callback, once) {
    return ipc.transformCallback(callback, once);
  }

  function unlisten(event, eventId) {
    return invoke('plugin:event|unlisten', { event, eventId });
  }
  async function listen(event, handler, options) {
    const handlerId = ipc.transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: options && options.target, handler: handlerId });
    } catch (error) {
      ipc.unregisterCallback(handlerId);
      throw error;
    }
    return function () {
      ipc.unregisterCallback(handlerId);
      return unlisten(event, eventId);
    };
  }
  async function once(event, handler, options) {
    let stop = null;
    let fired = false;
    stop = await listen(event, function (e) {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(e);
    }, options);
    if (fired) stop();
    return stop;
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target, event, payload });
  }

  function commandModule(name) {
    return Object.freeze({
      invoke: function (command, args) {
        return invoke('plugin:' + name + '|' + command, args);
      },
    });
  }

  const api = {
    core: Object.freeze({ invoke, transformCallback }),
    event: Object.freeze({ listen, once, unlisten, emit, emitTo }),
  };
  for (const name of ['app', 'image', 'menu', 'path', 'resources', 'tray', 'webview', 'window']) {
    api[name] = commandModule(name);
  }
  // No member can be replaced; the logging plugin's script adds its own and then closes
  // the object to further members.
  for (const name of Object.keys(api)) {
    Object.defineProperty(api, name, { value: api[name], writable: false, enumerable: true, configurable: false });
  }
  Object.defineProperty(window, '__SHELL__', { value: api, writable: false, enumerable: false, configurable: false });
})();
