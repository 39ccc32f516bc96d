// CZUVSettings: binds the settings page "zuv:settings" to the registry preference store, one
// per toolbar band. When the page has loaded it fills every input marked "zuvpref" from the
// registry, builds the list of search rules and calls the page's zuvsettings_ready(); the
// page's save control ("zuvsave") then writes every marked input back and the page hears
// zuvsettings_saved() or zuvsettings_failed().
//
// Setting names: an input's id is split at its last "." into a key path below
// Software\Kestrova\ZUV (each "." a subkey separator) and a value name.
//
// Threads: the band's user-interface thread only (document-complete and the click event).
#pragma once

#include <cstdint>
#include <string>

#include "platform/mshtml/MshtmlInterfaces.h"

// What the binding asks of its band; the band implements it and outlives the binding.
class IZUVSettingsBand {
 public:
  // True when the user holds the service's "registered" status.
  virtual bool IsStatusLevel() = 0;
  virtual bool UpdateBar(uint32_t reason) = 0;

 protected:
  ~IZUVSettingsBand() = default;
};

class CZUVSettings {
 public:
  // The band's update reason after a save; the band's own constant must equal it.
  static constexpr uint32_t kReasonSettingsSaved = 10;

  // `bar` must not be null.
  explicit CZUVSettings(IZUVSettingsBand* bar);
  ~CZUVSettings();
  CZUVSettings(const CZUVSettings&) = delete;
  CZUVSettings& operator=(const CZUVSettings&) = delete;

  // Binds `document` when `location` is the settings page; forgets any bound page otherwise.
  bool Trigger(const std::wstring& location, IDispatch* document);
  bool LoadInputs(IDispatch* document);
  bool LoadPref(IDispatch* input);
  // Fills the "zuvsearch" container with a checkbox per search rule.
  bool LoadSearch(IDispatch* document);
  // Writes every marked input of the bound page and tells the page the outcome.
  bool Save();
  bool SavePref(IDispatch* input);
  // `id` in: the input's id; out: the value name. `path`: the key path. False when the value
  // name is empty.
  static bool GetPrefBase(std::wstring& id, std::wstring& path);
  // The save control's click handler; `context` is the binding.
  static void SaveHandler(VARIANT* result, void* context, IDispatch* element);

  IDispatch* document() const { return document_.get(); }

 private:
  bool Bind(IDispatch* document, IDispatch* save);
  bool SaveInputs(IDispatch* document, bool& failed);

  ComPtr<IDispatch> document_;  // the bound page, null until one is bound
  IZUVSettingsBand* bar_;       // not owned
};
