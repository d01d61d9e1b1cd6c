/*
 * Builds a fixed-size window around one item that is compiled from an interface file during
 * construction. loadItem takes the file through compiler, module, context and root object, and
 * keeps what it has made so far when a later step fails. Any failure leaves m_item null, and
 * setInfo, showCentredOver and writeEnabled test that pointer before they touch the item. The
 * shown and hidden hooks pass the window's visibility on to the item as "enabled".
 */
#include "ide/inspection/kivo_about_dialog.h"

#include "compiler/components/compiler.h"
#include "core/fs/path.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/resources.h"
#include "runtime/items/item.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/vm_log.h"

#include <cmath>
#include <cstdio>

namespace {

void report(const KString& text)
{
    std::fprintf(stderr, "KivoAboutDialog: %s\n", text.toUtf8().toStdString().c_str());
    std::fflush(stderr);
}

} // namespace

KivoAboutDialog::KivoAboutDialog(VazWindow* owner) : VazWindow(NoContextClicks, owner)
{
    // A close button only: the box is neither minimised nor resized.
    setWindowFlags(Closable);
    setName(KString::fromLiteral("KivoAboutDialog"));
    loadItem(resourcePath(1) + KString::fromCString(builtWithFile));
    if (!m_item)
        return;
    // The window is exactly as large as its item.
    const int width = int(m_item->width());
    // The casts drop fractions: an item 240.6 high gives a window 240 high.
    const int height = int(m_item->height());
    setSize(width, height);
    setFixedSize(width, height);
    root()->setContext(m_context);
    root()->setItem(m_item);
}

KivoAboutDialog::~KivoAboutDialog()
{
    // The order runs opposite to loadItem: the root lets go of the item and context before the
    // context is destroyed, and the module the context was made from is released last. Context and
    // module are tested because loading may have stopped halfway.
    root()->setItem(nullptr);
    root()->setContext(nullptr);
    if (m_context)
        Context::destroyExplicitly(m_context);
    if (m_module)
        m_module->release();
}

bool KivoAboutDialog::loadItem(const KString& file)
{
    const int slash = file.lastIndexOf(KChar('/'));
    const FS::Path mainFile = KivoProjectDrive::forLocalPath(file.left(slash)).child(file.mid(slash + 1));
    Helium::Compiler compiler;
    const KString image = compiler.compile(mainFile);
    // An image that comes with errors is refused too, so a partly successful compile never reaches
    // the module.
    if (image.isEmpty() || !compiler.errors().empty()) {
        report(KString::fromLiteral("the interface ") + file + KString::fromLiteral(" does not compile"));
        for (const Helium::Error& error : compiler.errors())
            report(KString::fromLiteral("    ") + error.toString());
        return false;
    }
    KResult<KivoModule*> module = KivoModule::tryCreate(image, mainFile.drive());
    if (!module.ok()) {
        report(KString::fromLiteral("the interface does not load: ") + module.error().message());
        return false;
    }
    // Stored before the context is made, so the destructor releases the module even when a later
    // step fails.
    m_module = module.value();
    const CompiledContextRecord record = m_module->rootRecord();
    KResult<Context*> context = Context::tryCreate(m_module, &record);
    if (!context.ok()) {
        Ruda::VM::logRefusal(context.error());
        return false;
    }
    m_context = context.value();
    m_item = static_cast<Item*>(Object::castTo(m_context->rootObject(), Item::staticMetaObject()));
    if (!m_item)
        report(KString::fromLiteral("the interface's root is no item"));
    return m_item != nullptr;
}

void KivoAboutDialog::setInfo(const KString& name, const KString& version)
{
    if (!m_item)
        return;
    Kivo::I::kivoWriteValue(m_nameSite, m_item, "name", name);
    Kivo::I::kivoWriteValue(m_versionSite, m_item, "version", version);
}

bool KivoAboutDialog::showCentredOver(VazWindow* window)
{
    if (!m_item) {
        report(KString::fromLiteral("the box is not shown: its interface did not load"));
        return false;
    }
    if (window) {
        // Points with the origin at the bottom left: the centre is the same
        // measured from either edge.
        const KRecti over = window->geometry();
        const KRecti own = geometry();
        // With a window at x0 100 and 800 wide and a box 300 wide, x is 100 + 500 / 2 = 350. A box
        // wider than the window gets a negative offset and sticks out on both sides.
        const int x = over.x0 + (over.width() - own.width()) / 2;
        const int y = over.y0 + (over.height() - own.height()) / 2;
        setGeometry(KRecti{x, y, x + own.width(), y + own.height()});
    }
    show();
    raise();
    makeKey();
    return true;
}

void KivoAboutDialog::writeEnabled(bool enabled)
{
    if (m_item)
        Kivo::I::kivoWriteValue(m_enabledSite, m_item, "enabled", enabled);
}

void KivoAboutDialog::shown()
{
    VazWindow::shown();
    writeEnabled(true);
}

void KivoAboutDialog::hidden()
{
    VazWindow::hidden();
    writeEnabled(false);
}
