// Component ownership and state.
#include <platform/core/Component.h>

#include <algorithm>

#include <platform/core/List.h>

namespace Platform {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_ != nullptr) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetDesigning(bool value) {
    if (value) {
        state_.Include(TComponentStateFlag::csDesigning);
    } else {
        state_.Exclude(TComponentStateFlag::csDesigning);
    }
}

void TComponent::Loaded() { state_.Exclude(TComponentStateFlag::csLoading); }

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) RaiseListIndexError(index, ComponentCount());
    return components_[static_cast<std::size_t>(index)];
}

void TComponent::DestroyComponents() {
    // Each child leaves the list in its own destructor.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        delete last;
    }
}

std::string TComponent::EventBinding(const std::string& event) const {
    auto it = eventBindings_.find(event);
    return it == eventBindings_.end() ? std::string() : it->second;
}

void TComponent::SetEventBinding(const std::string& event, const std::string& handler) {
    if (handler.empty()) {
        eventBindings_.erase(event);
    } else {
        eventBindings_[event] = handler;
    }
}

void TComponent::InsertComponent(TComponent* child) { components_.push_back(child); }

void TComponent::RemoveComponent(TComponent* child) {
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end()) components_.erase(it);
}

}  // namespace Platform
