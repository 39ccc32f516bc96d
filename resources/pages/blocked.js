// The blocked page: the blocked host from the query's "target", and one line for each of the
// applications 0, 1, 2 and 4 that the query names, marked by the band of the rating that
// blocked it and by whether that rating was the user's own. The host is always put in as text.

var ZUVBlocked = {
  applications: ['0', '1', '2', '4'],
  bands: {
    '3': 'is rated unsatisfactory',
    '2': 'is rated poor',
    '1': 'is rated very poor',
    '': 'has not enough ratings'
  },

  // The query's words as name and value, in order; "+" and %-escapes decoded where they form
  // valid text, else kept as they came.
  words: function (address) {
    var query = String(address).split('#')[0];
    var at = query.indexOf('?');
    if (at < 0) return [];
    return query.substring(at + 1).split('&').map(function (word) {
      var eq = word.indexOf('=');
      var name = eq < 0 ? word : word.substring(0, eq);
      var value = eq < 0 ? '' : word.substring(eq + 1);
      try {
        value = decodeURIComponent(value.replace(/\+/g, ' '));
      } catch (e) {
        // A lone "%" is part of the name as the add-on wrote it.
      }
      return {name: name, value: value};
    });
  },

  // Per application: the highest band digit found in its codes, and whether any was the
  // user's own ("y").
  reasons: function (words) {
    var found = {};
    words.each(function (word) {
      if (!this.applications.contains(word.name)) return;
      var code = /^(y?)([123]?)$/.exec(word.value);
      if (!code) return;
      var reason = found[word.name] || (found[word.name] = {band: '', own: false});
      if (code[2] > reason.band) reason.band = code[2];
      reason.own = reason.own || code[1] == 'y';
    }, this);
    return found;
  },

  show: function (address) {
    var words = this.words(address);
    var target = words.filter(function (word) { return word.name == 'target'; })[0];
    if (target && target.value) {
      $('target').set('text', target.value);
      document.title = 'ZUV – ' + target.value + ' blocked';
    }
    var reasons = this.reasons(words);
    var any = false;
    this.applications.each(function (app) {
      var line = $('reason-' + app);
      var reason = reasons[app];
      if (!reason) {
        line.addClass('hidden');
        return;
      }
      any = true;
      line.removeClass('hidden').addClass('band-' + (reason.band || 'none'));
      var text = this.bands[reason.band] + (reason.own ? ' by your own rating' : '');
      line.getElement('.band').set('text', text);
      if (reason.own) line.addClass('own');
    }, this);
    $('reasons')[any ? 'removeClass' : 'addClass']('hidden');
  }
};

function blocked_load() {
  ZUVBlocked.show(window.location.href);
}
