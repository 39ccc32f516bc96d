// The example result page: which icons it shows and whether the ratings popup is open, from
// the words of its query ("negative", "popup", "r1", "r2", "r4", anywhere in it).

var ZUVSample = {
  // The two best rating classes, which "negative" leaves without icons.
  best: ['excellent', 'good'],
  // The ratings the popup shows for each example site: per application 0, 1, 2, 4 the class
  // of the rating and its confidence (0..5).
  ratings: {
    excellent: [['excellent', 5], ['excellent', 4], ['good', 4], ['excellent', 3]],
    good: [['good', 4], ['excellent', 3], ['good', 3], ['excellent', 2]],
    unsatisfactory: [['unsatisfactory', 3], ['poor', 2], ['unsatisfactory', 3], ['good', 2]],
    poor: [['poor', 4], ['verypoor', 3], ['poor', 2], ['unknown', 0]],
    verypoor: [['verypoor', 5], ['verypoor', 5], ['verypoor', 4], ['poor', 3]],
    unknown: [['unknown', 0], ['unknown', 0], ['unknown', 0], ['unknown', 0]]
  },
  applications: ['0', '1', '2', '4'],

  query: function (address) {
    var at = String(address).split('#')[0].indexOf('?');
    return at < 0 ? '' : String(address).split('#')[0].substring(at + 1);
  },

  has: function (query, word) {
    return query.indexOf(word) >= 0;
  },

  show: function (address) {
    var query = this.query(address);
    var negative = this.has(query, 'negative');
    var first = null;
    $$('#results .result').each(function (result) {
      var rating = result.get('id').replace('result-', '');
      var icon = result.getElement('img.zuv');
      var shown = !(negative && this.best.contains(rating));
      icon[shown ? 'removeClass' : 'addClass']('hidden');
      if (shown && !first) first = result;
    }, this);
    if (this.has(query, 'popup') && first) this.openPopup(first, query);
  },

  // Beside the icon, as the add-on opens it, and inside the window however small; again when
  // the window changes size (a preview frame gets its size only when its tab is shown).
  place: function () {
    var popup = $('popup');
    if (!this.anchor || popup.hasClass('hidden')) return;
    var icon = this.anchor.getCoordinates();
    var size = popup.getSize();
    var room = window.getSize();
    var left = Math.min(icon.right + 8, room.x - size.x - 4);
    var top = Math.max(4, Math.min(icon.top - 12, room.y - size.y - 4));
    popup.setStyles({left: Math.max(4, left), top: top});
  },

  openPopup: function (result, query) {
    var popup = $('popup');
    var ratings = this.ratings[result.get('id').replace('result-', '')];
    this.applications.each(function (app, i) {
      var row = $('popup-row-' + app);
      var left = app != '0' && this.has(query, 'r' + app);
      row[left ? 'addClass' : 'removeClass']('hidden');
      row.getElement('.rating').set('class', 'rating ' + ratings[i][0]);
      row.getElement('.confidence').set('class', 'confidence c' + ratings[i][1]);
    }, this);
    popup.removeClass('hidden');
    this.anchor = result.getElement('img.zuv');
    this.place();
  }
};

function sample_load() {
  ZUVSample.show(window.location.href);
  window.addEvent('resize', function () { ZUVSample.place(); });
}
