// Showing an address in the web browser by automation of the system's
// browser, "InternetExplorer.Application".
#include "platform/win32/browser_win32.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <oleauto.h>

#include <cstdio>
#include <new>
#include <string>

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace {

// Holds one reference to the automation object; released on every way out.
class DispatchRef {
 public:
  DispatchRef() = default;
  DispatchRef(const DispatchRef&) = delete;
  DispatchRef& operator=(const DispatchRef&) = delete;
  ~DispatchRef() {
    if (object_) object_->Release();
  }
  IDispatch* get() const { return object_; }
  void** out() { return reinterpret_cast<void**>(&object_); }

 private:
  IDispatch* object_ = nullptr;
};

// A VARIANT that is cleared (its string freed) on every way out.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }
  VARIANT* get() { return &value_; }

 private:
  VARIANT value_;
};

// The system's text with the result code, which identifies the failure
// even where the system has no text for it.
[[noreturn]] void Fail(const std::string& step, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX",
                static_cast<unsigned long>(result));
  const Failure failure =
      SystemFailure(static_cast<unsigned long>(result), "open", step);
  throw Failure(failure.kind(),
                "The web browser could not be opened (" + step +
                    "): " + failure.what() + " (" + code + ")",
                "open", step);
}

// The browser's own words for a failed call, where it gave some; frees
// what the call filled in.
std::string TakeDescription(EXCEPINFO& exception) {
  if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
  std::string description;
  if (exception.bstrDescription) description = WideToUtf8(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return description;
}

// Sets the property `name` (DISPATCH_PROPERTYPUT) or calls the method
// `name` (DISPATCH_METHOD) with the one `argument`.
void Call(IDispatch* object, const wchar_t* name, WORD kind,
          VARIANT* argument) {
  const std::string step = WideToUtf8(name);
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id;
  HRESULT result =
      object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(result)) Fail(step, result);

  // A property is set through the one named argument DISPID_PROPERTYPUT.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS parameters = {};
  parameters.rgvarg = argument;
  parameters.cArgs = 1;
  if (kind == DISPATCH_PROPERTYPUT) {
    parameters.rgdispidNamedArgs = &put;
    parameters.cNamedArgs = 1;
  }
  Variant ignored;
  EXCEPINFO exception = {};
  UINT wrong_argument = 0;
  result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind,
                          &parameters,
                          kind == DISPATCH_METHOD ? ignored.get() : nullptr,
                          &exception, &wrong_argument);
  if (result == DISP_E_EXCEPTION) {
    std::string description = TakeDescription(exception);
    if (!description.empty())
      throw Failure(
          ErrorKind::kOther,
          "The web browser could not be opened (" + step + "): " + description,
          "open", step);
    if (FAILED(exception.scode)) Fail(step, exception.scode);
  }
  if (FAILED(result)) Fail(step, result);
}

}  // namespace

void Win32Browser::Open(const std::string& url) {
  CLSID id;
  HRESULT result = CLSIDFromProgID(L"InternetExplorer.Application", &id);
  if (FAILED(result)) Fail("InternetExplorer.Application", result);
  DispatchRef browser;
  result = CoCreateInstance(id, nullptr,
                            CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                            IID_IDispatch, browser.out());
  if (FAILED(result)) Fail("InternetExplorer.Application", result);

  Variant visible;
  visible.get()->vt = VT_BOOL;
  visible.get()->boolVal = VARIANT_TRUE;
  Call(browser.get(), L"Visible", DISPATCH_PROPERTYPUT, visible.get());

  Variant address;
  address.get()->vt = VT_BSTR;
  // The address comes from the settings file or the update document: bytes
  // in the ANSI code page.
  address.get()->bstrVal = SysAllocString(AnsiToWide(url).c_str());
  if (!address.get()->bstrVal) throw std::bad_alloc();
  Call(browser.get(), L"Navigate", DISPATCH_METHOD, address.get());
}
