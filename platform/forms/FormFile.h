// Form files: a component tree with its stored published properties, as
// JSON text. Components are created through the class registry and their
// properties set through their setters, so the setters' rules hold.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <platform/core/Component.h>
#include <platform/core/Exceptions.h>

namespace Platform {

// A form file that cannot be read; the message names the file and, where
// they are known, the component and the property.
class EFormError : public Exception {
public:
    using Exception::Exception;
};

// Who reads the form: an application at run time, or a design host, whose
// components are put in design state before any property is set, so that
// their setters create no folder and open no file named in the form.
enum class TFormState { Running, Designing };

// Puts the component and every component it owns in design state.
void BeginDesigning(TComponent& component);

// Binds an event property to the loading host's handler method of that name.
using TEventBinder =
    std::function<void(TComponent& component, const std::string& event, const std::string& handler)>;

// Reads a form and returns its root component (with its owned children).
// Checks the whole text before it creates anything (a key given twice in one
// object is refused, naming the key and the component); a failure raises one
// EFormError and leaves nothing created (a component created before a
// setter failed is destroyed again, threads included). Loaded runs for
// every component once all are set, then the binder for every event.
std::unique_ptr<TComponent> ReadComponentFile(const std::string& path, const TEventBinder& binder = {},
                                              TFormState state = TFormState::Running);
// The same for a text; sourceName stands for the file name in messages.
std::unique_ptr<TComponent> ReadComponentText(std::string_view text, const std::string& sourceName,
                                              const TEventBinder& binder = {},
                                              TFormState state = TFormState::Running);

// Writes the component and the owned components whose classes are
// registered: class, name, and each stored property whose value differs from
// its declared default. Properties marked not stored never appear.
std::string WriteComponentText(const TComponent& root);
// Writes through a temporary file renamed into place; raises EFileError.
void WriteComponentFile(const std::string& path, const TComponent& root);

}  // namespace Platform
