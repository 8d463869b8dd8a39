#include "TessalineUIKit/links/create_link_form_rules.h"

namespace tessa::ui {

bool CreateLinkFormRules::isLoading(ButtonState state) { return state == Loading; }

bool CreateLinkFormRules::isDefault(ButtonState state) { return state == Create || state == SignUp; }

QString CreateLinkFormRules::labelKey(ButtonState state) {
    switch (state) {
    case Success: return QStringLiteral("create-link.copied.confirmation");
    case SignUp: return QStringLiteral("sign-up.cta");
    case Create:
    case Loading: break;
    }
    return QStringLiteral("create-link.cta");
}

QString CreateLinkFormRules::iconName(ButtonState state) {
    return state == Success ? QStringLiteral("object-select-symbolic") : QString();
}

CreateLinkFormRules::ButtonState CreateLinkFormRules::buttonStateFor(CreateLinkModel::State state) {
    switch (state) {
    case CreateLinkModel::State::Loading: return Loading;
    case CreateLinkModel::State::Success: return Success;
    case CreateLinkModel::State::LoginRequired: return SignUp;
    case CreateLinkModel::State::Idle:
    case CreateLinkModel::State::Failure: break;
    }
    return Create;
}

CreateLinkFormRules::ButtonState CreateLinkFormRules::afterConfirmation(ButtonState current) {
    return current == Success ? Create : current;
}

CreateLinkKeyMove CreateLinkFormRules::keyMove(bool hasCustomSlug, bool hasTags, Field from, Key key, bool fieldEmpty) {
    // Return in an empty destination is left to the form (whose button
    // waits for a destination).
    if (key == Submit && from == DestinationURL && fieldEmpty) return {NoField, false, false};
    // The next field of the domain, if it has one.
    Field next = NoField;
    if (from == DestinationURL && hasCustomSlug)
        next = Slug;
    else if ((from == DestinationURL || from == Slug) && hasTags)
        next = Tags;
    if (next != NoField) return {next, false, true};
    // The last field: Return creates; Tab goes on to the next control.
    if (key == Submit && (from == DestinationURL || from == Slug)) return {NoField, true, true};
    return {NoField, false, false};
}

}  // namespace tessa::ui
