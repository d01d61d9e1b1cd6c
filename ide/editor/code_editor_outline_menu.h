#pragma once

#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/source/kivo_dom.h"

#include <memory>

// What the code editor panel does for its outline: activates rows (data-model
// objects open in the auxiliary view) and keeps the auxiliary view's state.
class KivoCodeEditor::OutlineServices final : public KivoCodeOutline::CanActivateInterface, public DelegateReceiver {
public:
    explicit OutlineServices(KivoCodeEditor* editor) : editor(editor) { }

    bool activate(const KivoDom::Object& object) override;
    int32_t activationKind(const KivoDom::Object& object) override;

    KivoCodeEditor* editor;
    AuxiliaryViews* views = nullptr;
    std::unique_ptr<AuxiliaryView> userModelView;
    std::unique_ptr<AuxiliaryView> jsonModelView;
    AuxiliaryView* shown = nullptr;
    KivoDom::Object auxObject;
};
