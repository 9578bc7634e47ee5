// The page modules of the app's plugins, loaded in this order before
// "deviceready". The host serves this file when the app has none of its own.
halvane.define('halvane/plugin_list', function () {
  return [];
});
