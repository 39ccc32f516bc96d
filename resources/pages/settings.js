// The settings page's own behaviour, on MooTools.
//
// The add-on fills the inputs marked "zuvpref" and calls zuvsettings_ready(); until then the
// page shows its loading state. The hidden inputs hold what is stored; the radio groups, the
// custom-level sliders and the list of sites without ratings show them and write them back
// when the user changes them. The save control carries the class "disabled" while nothing
// changed since the page was filled or last saved; the add-on saves nothing while it does.
//
// Sections: tabs and fragment; reading the stored values into the controls; writing the
// controls back; the previews; the list of sites; the add-on's calls.

Element.NativeEvents.hashchange = 1;

var ZUVSettings = {
  tabs: ['guide', 'ratings', 'warnings', 'searching', 'popup', 'advanced'],
  firstTab: 'ratings',
  applications: [0, 1, 2, 4],
  // The applications that the user may hide, and whose popup rows the preview then leaves out.
  optional: [1, 2, 4],
  presets: ['19', '39', '59'],
  registered: false,
  ready: false,

  // --- Tabs and fragment -----------------------------------------------------------------

  tabOf: function (fragment) {
    var name = String(fragment || '').replace(/^#/, '');
    return this.tabs.contains(name) ? name : this.firstTab;
  },

  showTab: function (name) {
    this.tabs.each(function (tab) {
      var shown = tab == name;
      $('tab-' + tab)[shown ? 'addClass' : 'removeClass']('selected');
      $('section-' + tab)[shown ? 'addClass' : 'removeClass']('shown');
    });
    if (window.location.hash != '#' + name) window.location.replace('#' + name);
    this.shown = name;
  },

  // --- From the stored values to the controls ---------------------------------------------

  stored: function (id) {
    return String($(id).get('value'));
  },

  checkGroup: function (group, value) {
    $(group).getElements('input[type=radio]').each(function (radio) {
      radio.set('checked', radio.get('value') == value);
    });
  },

  showLevel: function (app) {
    var level = this.stored('warning_level_' + app);
    var preset = this.presets.contains(level);
    var custom = !preset || $('level-' + app + '-custom').get('checked');
    this.checkGroup('level-' + app, custom ? 'custom' : level);
    var choice = $('level-' + app + '-custom').getParent('.custom-choice');
    choice[this.registered || custom ? 'removeClass' : 'addClass']('hidden');
    var grid = $('grid-' + app);
    grid.set('class', 'grid-picture ' + (custom ? 'level-custom' : 'level-' + level));
    var slider = $('slider-' + app);
    slider.set('value', level);
    slider.set('disabled', !this.registered);
    $('custom-value-' + app).set('text', custom ? level : '');
    // Up to the bound after the level: the level itself still warns.
    $('lit-' + app).setStyle('width', Math.min(100, Number(level) + 1) * 2.88);
  },

  showType: function (app) {
    var type = this.stored('warning_type_' + app);
    this.checkGroup('type-' + app, type);
    $('warning-' + app)[type == '0' ? 'addClass' : 'removeClass']('off');
  },

  showAll: function () {
    this.registered = $('zuvlevel').get('level') == 'registered';
    $('custom-note')[this.registered ? 'addClass' : 'removeClass']('hidden');
    this.applications.each(function (app) {
      this.showType(app);
      this.showLevel(app);
    }, this);
    this.checkGroup('search-type', this.stored('search_type'));
    this.showSites();
    this.showPreviews();
    this.showMarks();
  },

  // The labels of the check boxes and radio buttons carry their input's state as a class, for
  // browsers that cannot draw the inputs themselves with the add-on's pictures (version 6).
  showMarks: function () {
    var labels = {};
    $$('#sections label').each(function (label) { labels[label.getAttribute('for')] = label; });
    $$('#sections input[type=checkbox], #sections input[type=radio]').each(function (input) {
      var label = labels[input.get('id')];
      if (!label) return;
      var kind = input.get('type');
      label.addClass(kind);
      label[input.get('checked') ? 'addClass' : 'removeClass'](kind + '-on');
    });
  },

  // --- From the controls to the stored values ---------------------------------------------

  changed: function () {
    if (!this.ready) return;
    $('zuvsave').removeClass('disabled');
    this.tell('', '');
  },

  onChange: function (input) {
    var group = input.getParent('.group');
    var id = group ? group.get('id') : '';
    var match = /^(type|level)-(\d)$/.exec(id);
    if (match && match[1] == 'type') {
      $('warning_type_' + match[2]).set('value', input.get('value'));
      this.showType(match[2]);
    } else if (match) {
      var value = input.get('value');
      if (value == 'custom') value = $('slider-' + match[2]).get('value');
      $('warning_level_' + match[2]).set('value', String(value));
      this.showLevel(match[2]);
    } else if (id == 'search-type') {
      $('search_type').set('value', input.get('value'));
    }
    this.showPreviews();
    this.showMarks();
    this.changed();
  },

  onSlide: function (slider) {
    var app = slider.get('id').replace('slider-', '');
    $('level-' + app + '-custom').set('checked', true);
    $('warning_level_' + app).set('value', String(slider.get('value')));
    this.showLevel(app);
    this.showMarks();
    this.changed();
  },

  // --- The previews of the search results and of the popup ---------------------------------

  sampleAddress: function (words) {
    return 'zuv:sample' + (words.length ? '?' + words.join('&') : '');
  },

  showPreviews: function () {
    var words = $('use_search_level').get('checked') ? ['negative'] : [];
    var popup = words.slice(0);
    if ($('show_search_popup').get('checked')) {
      popup.push('popup');
      this.optional.each(function (app) {
        if (!$('show_application_' + app).get('checked')) popup.push('r' + app);
      });
    }
    this.load('preview-icons', this.sampleAddress(words));
    this.load('preview-popup', this.sampleAddress(popup));
  },

  load: function (frame, address) {
    if ($(frame).get('src') != address) $(frame).set('src', address);
  },

  // --- The sites without ratings ("norepsfor", a comma-separated list) ---------------------

  sites: function () {
    return this.stored('norepsfor').split(',').map(function (s) { return s.trim(); }).clean()
      .filter(function (s) { return s.length > 0; });
  },

  showSites: function () {
    var list = $('norepsfor-list').empty();
    this.sites().each(function (site) {
      var remove = new Element('a', {'class': 'minus', href: '#advanced', title: 'Remove', text: 'Remove'});
      remove.store('site', site);
      new Element('li').adopt(new Element('span', {text: site}), remove).inject(list);
    });
    list[list.getChildren().length ? 'removeClass' : 'addClass']('empty');
  },

  storeSites: function (sites) {
    $('norepsfor').set('value', sites.join(','));
    this.showSites();
    this.changed();
  },

  addSite: function () {
    var field = $('norepsfor-new');
    var site = String(field.get('value')).replace(/[\s,]+/g, '').toLowerCase();
    var sites = this.sites();
    if (site && !sites.contains(site)) this.storeSites(sites.include(site));
    field.set('value', '');
  },

  // --- The outcome line ----------------------------------------------------------------------

  tell: function (text, kind) {
    $('outcome').set('text', text).set('class', kind);
  },

  // --- Wiring, once the document is parsed ---------------------------------------------------

  start: function () {
    var self = this;
    $('tabs').addEvent('click:relay(a)', function (event, link) {
      event.preventDefault();
      self.showTab(self.tabOf(link.get('href')));
    });
    $('sections').addEvent('click:relay(a[href^="#"])', function (event, link) {
      var target = link.get('href').substr(1);
      if (self.tabs.contains(target) && !link.hasClass('minus') && !link.hasClass('plus') &&
          !link.hasClass('switch')) {
        event.preventDefault();
        self.showTab(target);
      }
    });
    window.addEvent('hashchange', function () {
      if (self.ready && self.tabOf(window.location.hash) != self.shown) self.showTab(self.tabOf(window.location.hash));
    });
    $('sections').addEvent('change:relay(input)', function (event, input) { self.onChange(input); });
    $$('input.slider').addEvent('input', function () { self.onSlide(this); });
    $('norepsfor-list').addEvent('click:relay(a.minus)', function (event, link) {
      event.preventDefault();
      self.storeSites(self.sites().erase(link.retrieve('site')));
    });
    $('norepsfor-add').addEvent('click', function (event) {
      event.preventDefault();
      self.addSite();
    });
    $('norepsfor-new').addEvent('keydown', function (event) {
      if (event.key == 'enter') {
        event.preventDefault();
        self.addSite();
      }
    });
    $('engines-fold').addEvent('click', function (event) {
      event.preventDefault();
      $('section-searching').toggleClass('folded');
    });
  }
};

window.addEvent('domready', function () { ZUVSettings.start(); });

// --- The add-on's calls ------------------------------------------------------------------------

function zuvsettings_ready() {
  ZUVSettings.ready = false;
  ZUVSettings.showAll();
  $(document.body).removeClass('loading');
  ZUVSettings.showTab(ZUVSettings.tabOf(window.location.hash));
  $('zuvsave').addClass('disabled');
  ZUVSettings.tell('', '');
  ZUVSettings.ready = true;
}

function zuvsettings_saved() {
  $('zuvsave').addClass('disabled');
  ZUVSettings.tell('Your settings are saved.', 'saved');
}

function zuvsettings_failed() {
  $('zuvsave').removeClass('disabled');
  ZUVSettings.tell('Some of your settings could not be saved. Please try again.', 'failed');
}
