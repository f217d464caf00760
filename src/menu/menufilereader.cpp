// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menufilereader.h"

#include "luservicelog.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Far beyond any real menu (a few levels of sub-menus, a few of rules, a few kilobytes), and
// well within what the recursive walks over the elements can take.
constexpr int maxElementDepth = 256;
// A file of exactly this size, 4194304 bytes, is still read. The refusal text in read() spells out
// "4 MiB" and has to change along with this number.
constexpr qint64 maxMenuFileSize = 4 * 1024 * 1024;

std::unique_ptr<MenuElement> startElement(const QXmlStreamReader &reader)
{
    // The names and values are copied to strings because the reader's views are valid only until
    // it reads on.
    auto element = std::make_unique<MenuElement>(reader.qualifiedName().toString());
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        element->setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    return element;
}

// Indentation carries nothing; a CDATA section is kept as it is written.
bool isContent(const QXmlStreamReader &reader)
{
    // Trimming serves the test alone: a run that has content is stored with its surrounding
    // blanks.
    return reader.isCDATA() || !reader.text().trimmed().isEmpty();
}

} // namespace

// Returns the root element, or null with the reason in m_refusal. The reasons are worded to
// continue a sentence about the file, since the loader puts them after "cannot be used:".
std::unique_ptr<MenuElement> MenuFileReader::read(const QString &path)
{
    m_refusal.clear();
    QFile file(path);
    // Only regular files: opening a FIFO would block the build.
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        // The order of the cases matters: each one assumes that those before it did not apply. The
        // last is reached only for a regular file that failed to open, so errorString() has
        // something to tell.
        m_refusal = info.isDir()      ? QStringLiteral("it is a directory")
                    : !info.exists()  ? QStringLiteral("it is not there")
                    : !info.isFile()  ? QStringLiteral("it is not a regular file")
                                      : QStringLiteral("it cannot be read: %1").arg(file.errorString());
        qCWarning(LU_MIROVA) << "Could not open " << path;
        return nullptr;
    }
    // Checked before parsing so that the reason is a plain one instead of a parser's message.
    if (file.size() == 0) {
        m_refusal = QStringLiteral("it is empty");
        return nullptr;
    }
    if (file.size() > maxMenuFileSize) {
        m_refusal = QStringLiteral("it is larger than %1 bytes (4 MiB)").arg(maxMenuFileSize);
        qCWarning(LU_MIROVA) << "Menu file" << path << "is larger than" << maxMenuFileSize << "bytes and is not read";
        return nullptr;
    }
    return parse(file.readAll(), path);
}

std::unique_ptr<MenuElement> MenuFileReader::parse(const QByteArray &text, const QString &path)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false); // a prefix is part of the name
    if (!readProlog(reader)) {
        // The prolog is refused for two causes, and only a parser error leaves a message in the
        // reader. Without one the cause was a second document type declaration.
        refuseParse(reader, path, reader.hasError() ? reader.errorString() : QStringLiteral("Multiple DTD sections are not allowed"));
        return nullptr;
    }
    return readBody(reader, path);
}

// Reads up to the first token that does not belong to the prolog and leaves the reader on it,
// where readBody() takes over without reading on.
bool MenuFileReader::readProlog(QXmlStreamReader &reader)
{
    bool typeDeclared = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Invalid:
            return false;
        case QXmlStreamReader::DTD:
            if (typeDeclared)
                return false;
            typeDeclared = true;
            break;
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        default:
            return true;
        }
    }
    return !reader.hasError();
}

// Starts at the token after the prolog; the stream reader checks that the elements match.
std::unique_ptr<MenuElement> MenuFileReader::readBody(QXmlStreamReader &reader, const QString &path)
{
    std::unique_ptr<MenuElement> root;
    // The path from the root to the innermost open element. The pointers do not own anything; they
    // stay valid because moving a unique_ptr does not move the element it points to.
    std::vector<MenuElement *> open;
    // The current token is handled before the next is read, or the root's start element would be
    // lost. The end of the document and an invalid token end the loop and do not reach the switch.
    for (; !reader.atEnd() && !reader.hasError(); reader.readNext()) {
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement: {
            // Tested before the element is added: the root is met with 0 open elements, so 256
            // levels are accepted and the 257th refuses the whole file.
            if (open.size() >= size_t(maxElementDepth)) {
                m_refusal = QStringLiteral("its elements nest deeper than %1 levels").arg(maxElementDepth);
                qCWarning(LU_MIROVA) << "Menu file" << path << "nests its elements deeper than" << maxElementDepth
                                     << "levels and is not read";
                return nullptr;
            }
            std::unique_ptr<MenuElement> element = startElement(reader);
            MenuElement *const started = element.get();
            if (open.empty())
                root = std::move(element);
            else
                open.back()->appendChild(std::move(element));
            open.push_back(started);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // One text may arrive in several runs, for instance when a comment splits it: "Foo<!--
            // x -->Bar" gives two children, which MenuElement::text() joins to "FooBar". Blanks
            // outside the root element have no parent and are passed over.
            if (!open.empty() && isContent(reader))
                open.back()->appendChild(std::make_unique<MenuElement>(QString(), reader.text().toString()));
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            break;
        default: // a document type declaration inside or after the root element
            refuseParse(reader, path, QStringLiteral("Unexpected token"));
            return nullptr;
        }
    }
    // An error ends the loop with part of the tree built; that part is discarded, so a damaged
    // file contributes nothing.
    if (reader.hasError()) {
        refuseParse(reader, path, reader.errorString());
        return nullptr;
    }
    return root;
}

void MenuFileReader::refuseParse(const QXmlStreamReader &reader, const QString &path, const QString &message)
{
    const qint64 line = reader.lineNumber();
    const qint64 column = reader.columnNumber();
    // The comparison counts as 1 or 0, so chopped() takes off one final full stop if there is one.
    // The loader's message continues after the reason, while the log line below keeps the text as
    // it is.
    m_refusal = QStringLiteral("it does not parse: line %1, column %2: %3").arg(line).arg(column).arg(message.chopped(message.endsWith(QLatin1Char('.'))));
    qCWarning(LU_MIROVA).noquote() << QStringLiteral("Parse error in %1, line %2, col %3: %4").arg(path).arg(line).arg(column).arg(message);
}
