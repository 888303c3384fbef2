// Page API of the logging plugin: `__SHELL__.log`. It does nothing without the global
// page API; the program grants its command to no page.
(function () {
  'use strict';
  const api = window.__SHELL__;
  if (!api || !api.core || api.log) return;
  const levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };
  function send(level, message, options) {
    return api.core.invoke('plugin:log|log', {
      level,
      message: String(message),
      location: options && options.location,
      file: options && options.file,
      line: options && options.line,
      keyValues: options && options.keyValues,
    });
  }
  const log = {};
  for (const name of Object.keys(levels)) {
    log[name] = function (message, options) {
      return send(levels[name], message, options);
    };
  }
  log.attachLogger = function (receive) {
    return api.event.listen('log://log', function (event) {
      receive(event.payload);
    });
  };
  log.attachConsole = function () {
    return log.attachLogger(function (record) {
      const names = ['log', 'trace', 'debug', 'info', 'warn', 'error'];
      const method = console[names[record && record.level] || 'log'] || console.log;
      method.call(console, record && record.message);
    });
  };
  Object.defineProperty(api, 'log', { value: Object.freeze(log), writable: false, enumerable: true, configurable: false });
  Object.freeze(api);
})();
