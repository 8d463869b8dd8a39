#pragma once

#include "TessalineUIKit/links/create_link_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// Where a key in one of the form's fields leads: the field that takes the
// focus next, whether a creation starts, and whether the key was used (an
// unused Tab moves along the window's focus chain).
class CreateLinkKeyMove {
    Q_GADGET
    QML_VALUE_TYPE(createLinkKeyMove)
    Q_PROPERTY(int focus MEMBER focus)
    Q_PROPERTY(bool creates MEMBER creates)
    Q_PROPERTY(bool handled MEMBER handled)

public:
    int focus = 0;  // a CreateLinkFormRules::Field
    bool creates = false;
    bool handled = false;

    friend bool operator==(const CreateLinkKeyMove &, const CreateLinkKeyMove &) = default;
};

// The rules of the new-link form, for CreateLinkForm.qml: the Create
// button's state and how it follows the model, and where Return and Tab
// lead from the destination and slug fields.
class CreateLinkFormRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    enum ButtonState { Create, Loading, Success, SignUp };
    Q_ENUM(ButtonState)
    enum Field { NoField, DestinationURL, Slug, Tags };
    Q_ENUM(Field)
    // Submit: Return or Enter.
    enum Key { Submit, Tab };
    Q_ENUM(Key)

    Q_INVOKABLE static bool isLoading(tessa::ui::CreateLinkFormRules::ButtonState state);
    Q_INVOKABLE static bool isDefault(tessa::ui::CreateLinkFormRules::ButtonState state);
    // The string key of the button's text.
    Q_INVOKABLE static QString labelKey(tessa::ui::CreateLinkFormRules::ButtonState state);
    // The glyph beside the text; empty for none.
    Q_INVOKABLE static QString iconName(tessa::ui::CreateLinkFormRules::ButtonState state);

    // The button's state after the model changed to `state`.
    Q_INVOKABLE static tessa::ui::CreateLinkFormRules::ButtonState buttonStateFor(
        tessa::ui::CreateLinkModel::State state);
    // The button's state when the success confirmation runs out: back to
    // Create only from the confirmation itself, never over a newer state.
    Q_INVOKABLE static tessa::ui::CreateLinkFormRules::ButtonState afterConfirmation(
        tessa::ui::CreateLinkFormRules::ButtonState current);

    // `fieldEmpty`: the field the key came from holds no text. An empty
    // destination leads nowhere; an empty slug is a slug left out, so the
    // tags still come next.
    Q_INVOKABLE static tessa::ui::CreateLinkKeyMove keyMove(bool hasCustomSlug, bool hasTags,
                                                            tessa::ui::CreateLinkFormRules::Field from,
                                                            tessa::ui::CreateLinkFormRules::Key key, bool fieldEmpty);
};

}  // namespace tessa::ui
