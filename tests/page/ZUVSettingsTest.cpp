// CZUVSettings over settings pages parsed by the DOM stand-in: binding once per page, filling
// the bound inputs and the rule list from the registry, saving through the save control's
// click, and the calls into the page's script (recorded as inserted scripts).
#include "page/ZUVSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "tests/page/PageTestSupport.h"

namespace {

using zuvtest::ElementById;
using zuvtest::ParseHtml;
using zuvtest::QueryAs;

// The band as the binding sees it: a status level to answer and the updates it was asked for.
class FakeBand : public IZUVSettingsBand {
 public:
  // Answers `registered`, so a test sets it before Trigger to decide whether zuvlevel gets a
  // "level" attribute; it starts false.
  bool IsStatusLevel() override { return registered; }
  // Records each reason in order and always succeeds, so a test can compare the whole list, as the
  // save test does with one kReasonSettingsSaved.
  bool UpdateBar(uint32_t reason) override {
    updates.push_back(reason);
    return true;
  }
  bool registered = false;
  std::vector<uint32_t> updates;
};

// The bound inputs of the settings page as its script leaves them before the values arrive,
// one of each kind the binding treats differently; `extra` goes into the form.
std::string SettingsPage(const std::string& extra = "", const std::string& saveClass = "button") {
  // Each bound input has a zuvpref type (bool, int or string), and value inputs start as "page". A
  // test can therefore tell a filled input from one left alone; searchtext has no zuvpref and must
  // stay "unbound". The norules paragraph is what the rule list replaces. `saveClass` becomes the
  // save control's class, and "disabled" in it stops a click from saving.
  return "<html><head><title>Settings</title></head><body>"
         "<div id=zuvlevel></div><form>"
         "<input id=show_application_1 type=checkbox zuvpref=bool checked>"
         "<input id=show_application_2 type=checkbox zuvpref=bool>"
         "<input id=warning_unknown_0 type=checkbox zuvpref=bool>"
         "<input id=warning_level_0 type=hidden zuvpref=int value=page>"
         "<input id=warning_type_0 type=hidden zuvpref=int value=page>"
         "<input id=search_type type=hidden zuvpref=int value=page>"
         "<input id=norepsfor type=hidden zuvpref=string value=page>"
         "<input id=searchtext type=text value=unbound>" +
         extra +
         "<div id=zuvsearch zuvpref=input><p id=norules>No rules yet</p></div>"
         "</form><a id=zuvsave class='" +
         saveClass + "'>Save</a></body></html>";
}

// The calls the binding inserts into the page: ready after filling a newly bound page, saved or
// failed after a click on the save control.
constexpr wchar_t kReady[] = L"zuvsettings_ready();";
constexpr wchar_t kSaved[] = L"zuvsettings_saved();";
constexpr wchar_t kFailed[] = L"zuvsettings_failed();";

class ZUVSettingsTest : public zuvtest::TracedTest {
 protected:
  // The page is parsed with the address zuv:settings, and each Load replaces the document the
  // helpers below read.
  void Load(const std::string& html) { document_ = ParseHtml(html, L"zuv:settings"); }
  IDispatch* doc() { return document_.get(); }

  // Answers null for a missing id or a non-input element. Value and Checked then fall back to ""
  // and false instead of failing.
  ComPtr<IHTMLInputElement> Input(const std::wstring& id) {
    return QueryAs<IHTMLInputElement>(ElementById(document_.get(), id).get());
  }
  std::wstring Value(const std::wstring& id) {
    std::wstring value;
    if (auto input = Input(id)) input->get_value(value);
    return value;
  }
  bool Checked(const std::wstring& id) {
    bool checked = false;
    if (auto input = Input(id)) input->get_checked(checked);
    return checked;
  }
  std::wstring Attribute(const std::wstring& id, const std::wstring& name) {
    VARIANT value;
    auto element = ElementById(document_.get(), id);
    // "(none)" stands for a missing element, a failed lookup and a non-string attribute alike.
    if (!element || FAILED(element->getAttribute(name, 0, value)) || value.vt() != VT_BSTR) return L"(none)";
    return value.GetBSTR();
  }
  // Counts exact matches among the page's received scripts, so a repeated call shows as 2; this is
  // how a second Trigger is shown not to signal ready again.
  int Calls(const std::wstring& script) {
    auto scripts = zuv::mshtml::ReceivedScripts(document_.get());
    return static_cast<int>(std::count(scripts.begin(), scripts.end(), script));
  }
  // The handler the binding attached runs within this click, so the registry can be checked on the
  // next line.
  void ClickSave() { ASSERT_EQ(zuv::mshtml::Click(ElementById(document_.get(), L"zuvsave").get(), 1, 1), S_OK); }
  // `since` limits the search to lines written after a mark, so an earlier loop round's line
  // cannot satisfy a later check.
  bool Traced(const std::string& line, size_t since = 0) { return Trace().find(line, since) != std::string::npos; }

  // Each setter opens its own CZUVPrefs on `path` and asserts the write, so a refused write fails
  // the test's setup at once.
  static void SetInt(const std::wstring& path, const std::wstring& name, uint32_t value) {
    CZUVPrefs prefs(path);
    ASSERT_TRUE(prefs.SetInt(name, value));
  }
  static void SetBool(const std::wstring& path, const std::wstring& name, bool value) {
    CZUVPrefs prefs(path);
    ASSERT_TRUE(prefs.SetBool(name, value));
  }
  static void SetStr(const std::wstring& path, const std::wstring& name, const std::wstring& value) {
    CZUVPrefs prefs(path);
    ASSERT_TRUE(prefs.SetStr(name, value));
  }
  // The getters start from a sentinel (12345, "(missing)" or the caller's fallback) that comes
  // back unchanged when the value is absent. GetInt and GetStr read only ZUV_KEY_MAIN.
  static uint32_t GetInt(const std::wstring& name) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    uint32_t value = 12345;
    prefs.GetInt(name, value);
    return value;
  }
  static std::wstring GetStr(const std::wstring& name) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    std::wstring value = L"(missing)";
    prefs.GetStr(name, value);
    return value;
  }
  static bool GetBool(const std::wstring& path, const std::wstring& name, bool fallback) {
    CZUVPrefs prefs(path);
    bool value = fallback;
    prefs.GetBool(name, value);
    return value;
  }

  FakeBand band_;
  // band_ is declared above, so it is constructed before this binding is given its address.
  CZUVSettings settings_{&band_};
  ComPtr<IHTMLDocument2> document_;
};

}  // namespace

// GetPrefBase splits an id at its last dot: the part after it becomes the value name and the part
// before becomes a subkey. For "search.a.b.enabled", that gives "enabled" under
// ZUV_KEY_MAIN\search\a\b, with each dot before the last turned into a backslash. An id without a
// dot keeps ZUV_KEY_MAIN. A trailing dot or an empty id fails with an empty name.
TEST(ZUVSettingsPrefBase, SplitsAtTheLastDot) {
  const struct {
    const wchar_t* id;
    bool ok;
    const wchar_t* name;
    const wchar_t* path;
  } cases[] = {
      {L"warning_level_0", true, L"warning_level_0", ZUV_KEY_MAIN},
      {L"search.web.enabled", true, L"enabled", ZUV_KEY_MAIN L"\\search\\web"},
      {L"search.a.b.enabled", true, L"enabled", ZUV_KEY_MAIN L"\\search\\a\\b"},
      {L"search.", false, L"", ZUV_KEY_MAIN L"\\search"},
      {L"", false, L"", ZUV_KEY_MAIN},
  };
  for (const auto& c : cases) {
    std::wstring id = c.id, path;
    EXPECT_EQ(CZUVSettings::GetPrefBase(id, path), c.ok) << zuv::platform::WideToUtf8(c.id);
    EXPECT_EQ(id, c.name);
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(ZUVSettingsTest, FillsTheBoundInputsOncePerPage) {
  SetBool(ZUV_KEY_MAIN, L"show_application_1", false);
  SetBool(ZUV_KEY_MAIN, L"show_application_2", true);
  SetInt(ZUV_KEY_MAIN, L"warning_level_0", 0xFFFFFFFFu);  // -1 as the registry holds it
  SetInt(ZUV_KEY_MAIN, L"search_type", 2);
  SetStr(ZUV_KEY_MAIN, L"norepsfor", L"intranet.test");
  Load(SettingsPage());
  // The address differs in case from the parsed one and carries a fragment, yet the page is bound
  // and filled.
  ASSERT_TRUE(settings_.Trigger(L"ZUV:Settings#advanced", doc()));
  EXPECT_EQ(settings_.document(), doc());
  EXPECT_FALSE(Checked(L"show_application_1"));
  EXPECT_TRUE(Checked(L"show_application_2"));
  // The stored 0xFFFFFFFF is written into the input as unsigned text.
  EXPECT_EQ(Value(L"warning_level_0"), L"4294967295");
  EXPECT_EQ(Value(L"search_type"), L"2");
  EXPECT_EQ(Value(L"norepsfor"), L"intranet.test");
  EXPECT_EQ(Value(L"searchtext"), L"unbound");
  // zuvloaded="true" on the save control marks the document as bound; a later Trigger of the same
  // document finds it and leaves the page alone.
  EXPECT_EQ(Attribute(L"zuvsave", L"zuvloaded"), L"true");
  EXPECT_EQ(Attribute(L"zuvlevel", L"level"), L"(none)");  // not registered
  EXPECT_EQ(Calls(kReady), 1);

  // A later document-complete of the same page: the page keeps what the user did since.
  Input(L"norepsfor")->put_value(L"typed");
  // The document is already marked, so the inputs are not refilled and ready is not called again.
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  EXPECT_EQ(Calls(kReady), 1);
  EXPECT_EQ(Value(L"norepsfor"), L"typed");
}

TEST_F(ZUVSettingsTest, MarksTheLevelForARegisteredUser) {
  band_.registered = true;
  Load(SettingsPage());
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  EXPECT_EQ(Attribute(L"zuvlevel", L"level"), L"registered");
}

// An absent value or an unknown zuvpref type leaves the input as the page made it and adds a trace
// line. LoadPref failing for one input does not stop the others from being filled, and ready is
// still called once.
TEST_F(ZUVSettingsTest, AMissingSettingLeavesTheInputAsThePageMadeIt) {
  SetInt(ZUV_KEY_MAIN, L"warning_type_0", 2);
  Load(SettingsPage(
      "<input id=custom.missing_int type=hidden zuvpref=int value=page>"
      "<input id=custom.missing_bool type=checkbox zuvpref=bool checked>"
      "<input id=custom.missing_str type=hidden zuvpref=string value=page>"
      "<input id=odd_type type=hidden zuvpref=float value=page>"));
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  EXPECT_EQ(Value(L"custom.missing_int"), L"page");
  EXPECT_TRUE(Checked(L"custom.missing_bool"));
  EXPECT_EQ(Value(L"custom.missing_str"), L"page");
  EXPECT_EQ(Value(L"odd_type"), L"page");
  EXPECT_EQ(Value(L"warning_type_0"), L"2");  // the inputs before them are filled all the same
  EXPECT_EQ(Calls(kReady), 1);
  // Every custom.* id resolves to the custom subkey of the main key, which each trace line names
  // in full.
  const std::string key = "Software\\Kestrova\\ZUV\\custom";
  EXPECT_TRUE(Traced("CZUVSettings::LoadPref: Integer value \"missing_int\" not found in \"" + key + "\"\n"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadPref: Boolean value \"missing_bool\" not found in \"" + key + "\"\n"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadPref: String value \"missing_str\" not found in \"" + key + "\"\n"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadPref: Invalid \"zuvpref\" type \"float\"\n"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadInputs: LoadPref failed\n"));
}

TEST_F(ZUVSettingsTest, ForgetsThePageWhenTheNextOneIsNotBound) {
  Load(SettingsPage());
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  // A page with neither bound inputs nor a save control is not bound, yet Trigger still answers
  // true; the previously held document is dropped.
  ASSERT_TRUE(settings_.Trigger(L"http://example.com/", ParseHtml("<p>other</p>").get()));
  EXPECT_EQ(settings_.document(), nullptr);

  // doc() still carries its zuvloaded mark, so only the freshly parsed page below is bound again.
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));  // marked already: not bound again
  EXPECT_EQ(settings_.document(), nullptr);
  Load(SettingsPage());
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  ASSERT_EQ(settings_.document(), doc());
  // A bound input without a zuvsave element makes Trigger fail. It also drops the document and
  // inserts no script at all, not even the failure call.
  auto noSave = ParseHtml("<html><body><input id=norepsfor type=hidden zuvpref=string></body></html>",
                          L"zuv:settings");
  EXPECT_FALSE(settings_.Trigger(L"zuv:settings", noSave.get()));
  EXPECT_TRUE(Traced("CZUVSettings::Trigger: No save button?\n"));
  EXPECT_EQ(settings_.document(), nullptr);
  EXPECT_TRUE(zuv::mshtml::ReceivedScripts(noSave.get()).empty());
  // Save answers false when no document is bound.
  EXPECT_FALSE(settings_.Save());  // nothing bound
}

TEST_F(ZUVSettingsTest, SavesEveryBoundInputOnTheClick) {
  Load(SettingsPage());
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  Input(L"show_application_1")->put_checked(true);
  Input(L"warning_unknown_0")->put_checked(false);
  Input(L"warning_level_0")->put_value(L"4294967295");
  Input(L"search_type")->put_value(L"1");
  Input(L"norepsfor")->put_value(L"a.test, b.test");
  ClickSave();
  EXPECT_TRUE(GetBool(ZUV_KEY_MAIN, L"show_application_1", false));
  EXPECT_FALSE(GetBool(ZUV_KEY_MAIN, L"warning_unknown_0", true));
  // "4294967295" is stored as 0xFFFFFFFF, so the largest 32-bit value is accepted.
  EXPECT_EQ(GetInt(L"warning_level_0"), 0xFFFFFFFFu);
  EXPECT_EQ(GetInt(L"search_type"), 1u);
  EXPECT_EQ(GetStr(L"norepsfor"), L"a.test, b.test");
  EXPECT_EQ(Calls(kSaved), 1);
  EXPECT_EQ(Calls(kFailed), 0);
  // A successful save asks the band for exactly one update, with kReasonSettingsSaved.
  EXPECT_EQ(band_.updates, std::vector<uint32_t>{CZUVSettings::kReasonSettingsSaved});
}

// One input that cannot be saved fails the save; every other input is still written.
TEST_F(ZUVSettingsTest, AnInputThatCannotBeSavedFailsTheSave) {
  // In every case a failing custom.number input precedes norepsfor. Nothing is stored for
  // custom.number, yet norepsfor still changes from "before" to "after". Non-digits, a minus sign
  // and a value past 32 bits fail the parse, and int on a checkbox or string on a radio fails on
  // type. "custom." has no value name, so only Save's line is traced.
  const struct {
    const char* input;
    const char* trace;
  } cases[] = {
      {"<input id=custom.number type=text zuvpref=int value=12a>", "CZUVSettings::SavePref: _tcstoul failed\n"},
      {"<input id=custom.number type=text zuvpref=int value=-1>", "CZUVSettings::SavePref: _tcstoul failed\n"},
      {"<input id=custom.number type=text zuvpref=int value=4294967296>",
       "CZUVSettings::SavePref: _tcstoul failed\n"},
      {"<input id=custom.number type=checkbox zuvpref=int checked>",
       "CZUVSettings::SavePref: Invalid type \"int\" for a \"checkbox\"\n"},
      {"<input id=custom.number type=radio zuvpref=string checked>",
       "CZUVSettings::SavePref: Invalid type \"string\" for a \"radio\"\n"},
      {"<input id=custom. type=text zuvpref=int value=1>", "CZUVSettings::Save: SavePref failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Trace lines from earlier rounds remain, so this round's checks start at the mark.
    const size_t mark = Trace().size();
    // Reset each round, so "after" in the registry can only come from this round's save.
    SetStr(ZUV_KEY_MAIN, L"norepsfor", L"before");
    // The failing input comes first: the ones after it are written all the same.
    Load("<html><body><form>" + std::string(c.input) +
         "<input id=norepsfor type=hidden zuvpref=string value=after>"
         "</form><a id=zuvsave>Save</a></body></html>");
    ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
    // Trigger filled norepsfor with the stored "before", so the page value is set back to "after"
    // before the click.
    Input(L"norepsfor")->put_value(L"after");
    ClickSave();
    EXPECT_EQ(Calls(kFailed), 1);
    EXPECT_EQ(Calls(kSaved), 0);
    EXPECT_EQ(GetStr(L"norepsfor"), L"after");
    EXPECT_TRUE(Traced(c.trace, mark));
    EXPECT_TRUE(Traced("CZUVSettings::Save: SavePref failed\n", mark));
    // The value must be absent even for 4294967296, so a failed parse writes no wrapped or partial
    // number.
    CZUVPrefs custom(ZUV_KEY_MAIN L"\\custom");
    uint32_t number = 0;
    EXPECT_FALSE(custom.GetInt(L"number", number));
  }
}

// A hidden bool input saves from its text: "TRUE" stores true while "yes" stores false. An input
// with an unknown zuvpref is skipped, and the save still succeeds.
TEST_F(ZUVSettingsTest, TextFormsOfBooleansSave) {
  Load(SettingsPage("<input id=custom.a type=hidden zuvpref=bool value=TRUE>"
                    "<input id=custom.b type=hidden zuvpref=bool value=yes>"
                    "<input id=custom.c type=hidden zuvpref=other value=x>"));
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  // Nothing stored yet: the page's own values stay and are saved.
  ClickSave();
  EXPECT_TRUE(GetBool(ZUV_KEY_MAIN L"\\custom", L"a", false));
  EXPECT_FALSE(GetBool(ZUV_KEY_MAIN L"\\custom", L"b", true));
  EXPECT_EQ(Calls(kSaved), 1);  // an unknown stored type saves nothing and is no failure
}

TEST_F(ZUVSettingsTest, ADisabledSaveControlSavesNothing) {
  SetStr(ZUV_KEY_MAIN, L"norepsfor", L"stored");
  Load(SettingsPage("", "button disabled"));
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  Input(L"norepsfor")->put_value(L"changed");
  // While the control's class contains "disabled", the click writes nothing, inserts no script,
  // requests no band update and traces the reason.
  ClickSave();
  EXPECT_EQ(GetStr(L"norepsfor"), L"stored");
  EXPECT_EQ(Calls(kSaved) + Calls(kFailed), 0);
  EXPECT_TRUE(band_.updates.empty());
  EXPECT_TRUE(Traced("CZUVSettings::Trigger: Button disabled\n"));

  // The page enables the control once something changed.
  ElementById(document_.get(), L"zuvsave")->put_className(L"button");
  ClickSave();
  EXPECT_EQ(GetStr(L"norepsfor"), L"changed");
  EXPECT_EQ(Calls(kSaved), 1);
}

// Rules come from the subkeys of ZUV_KEY_SEARCH, and a rule needs a "display" value to be listed.
// A rule without "enabled" shows as checked. Each rule gets a checkbox with id
// "search.<key>.enabled" and a label holding the escaped display text.
TEST_F(ZUVSettingsTest, ListsTheSearchRulesAndSavesTheirSwitches) {
  // The news key holds entity-like text, which appears unchanged in the checkbox id and the
  // label's for attribute.
  const std::wstring web = ZUV_KEY_SEARCH L"\\web", news = ZUV_KEY_SEARCH L"\\news&lt;co", bare = ZUV_KEY_SEARCH L"\\bare";
  SetStr(web, L"display", L"Web <search>");
  SetStr(web, L"style", L"s");
  SetStr(news, L"display", L"News \"&amp;\" <b>more</b>");
  SetStr(news, L"style", L"s");
  SetBool(news, L"enabled", false);
  SetStr(bare, L"style", L"s");  // no display: not listed
  Load(SettingsPage());
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  // Once at least one rule is listed, the norules paragraph is removed from the list.
  EXPECT_FALSE(ElementById(document_.get(), L"norules"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadSearch: No display for \"bare\"\n"));

  auto d3 = QueryAs<IHTMLDocument3>(document_.get());
  ComPtr<IHTMLElementCollection> labels;
  ASSERT_EQ(d3->getElementsByTagName(L"label", labels.Receive()), S_OK);
  int32_t count = 0;
  labels->get_length(count);
  ASSERT_EQ(count, 2);
  std::vector<std::wstring> texts;
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> label;
    labels->item(i, label.Receive());
    std::wstring html, target;
    QueryAs<IHTMLElement>(label.get())->get_innerHTML(html);
    VARIANT forId;
    QueryAs<IHTMLElement>(label.get())->getAttribute(L"for", 0, forId);
    texts.push_back(forId.GetBSTR() + L"=" + html);
  }
  std::sort(texts.begin(), texts.end());
  // The display text is escaped once, so "&amp;" becomes "&amp;amp;" and the tags become entities;
  // stored text shows as text, not markup.
  EXPECT_EQ(texts[0], L"search.news&lt;co.enabled=News \"&amp;amp;\" &lt;b&gt;more&lt;/b&gt;");
  EXPECT_EQ(texts[1], L"search.web.enabled=Web &lt;search&gt;");
  auto webBox = Input(L"search.web.enabled");
  auto newsBox = Input(L"search.news&lt;co.enabled");
  ASSERT_TRUE(webBox && newsBox);
  std::wstring type;
  newsBox->get_type(type);
  EXPECT_EQ(type, L"checkbox");
  EXPECT_TRUE(Checked(L"search.web.enabled"));
  EXPECT_FALSE(Checked(L"search.news&lt;co.enabled"));
  EXPECT_EQ(Attribute(L"search.news&lt;co.enabled", L"zuvpref"), L"bool");

  // CZUVSearch reads the same registry. A rule stored with enabled=false is not returned until the
  // save writes true.
  CZUVCache cache(false);
  CZUVSearch search(cache);
  CZUVSearch::SearchRule rule;
  EXPECT_FALSE(search.GetSearchRule(L"news&lt;co", rule));
  newsBox->put_checked(true);
  ClickSave();
  EXPECT_EQ(Calls(kSaved), 1);
  EXPECT_TRUE(GetBool(news, L"enabled", false));
  EXPECT_TRUE(search.GetSearchRule(L"news&lt;co", rule));
}

TEST_F(ZUVSettingsTest, WithoutRulesThePageKeepsItsOwnList) {
  // The only rule has no display, so nothing is listed, norules stays and the trace reports no
  // rules.
  SetStr(ZUV_KEY_SEARCH L"\\bare", L"style", L"s");
  Load(SettingsPage());
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  EXPECT_TRUE(ElementById(document_.get(), L"norules"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadSearch: No search rules?\n"));

  // A container without "zuvpref" is not the rule list.
  SetStr(ZUV_KEY_SEARCH L"\\web", L"display", L"Web");
  // This zuvsearch has no zuvpref, so even with a displayable web rule the page's list is left as
  // it is.
  Load("<html><body><div id=zuvsearch><p id=norules>x</p></div><a id=zuvsave>Save</a></body></html>");
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", doc()));
  EXPECT_TRUE(ElementById(document_.get(), L"norules"));
  EXPECT_TRUE(Traced("CZUVSettings::LoadSearch: No \"zuvsearch\" element with \"zuvpref\"\n"));
}

TEST_F(ZUVSettingsTest, AHandlerWithoutItsBindingIsReported) {
  // Without a binding the handler reports its own name once instead of saving anything.
  CZUVSettings::SaveHandler(nullptr, nullptr, nullptr);
  EXPECT_EQ(reports(), std::vector<std::wstring>{L"CZUVSettings::SaveHandler"});
}

TEST_F(ZUVSettingsTest, TracesItsLife) {
  { CZUVSettings other(&band_); }
  EXPECT_TRUE(Traced("CZUVSettings::CZUVSettings()\n"));
  EXPECT_TRUE(Traced("CZUVSettings::~CZUVSettings()\n"));
  CZUVSettings orphan(nullptr);
  EXPECT_EQ(reports(), std::vector<std::wstring>{L"CZUVSettings::CZUVSettings"});
}
