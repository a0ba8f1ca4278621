#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// Answers the message boxes the program shows, as a user would: each box that comes up is recorded and one of
// its buttons clicked with the mouse, the scripted one or else the box's default button.
class BoxDriver : public QObject
{
public:
    struct Box
    {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons; // as shown, in the box's order
        QString defaultButton;
    };

    BoxDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxDriver::poll);
        m_timer.start(5);
    }

    // The next box is answered with the button showing this text.
    void answerNext(const QString& buttonText) { m_answers.push_back(buttonText); }
    // Runs while each box is up, before it is answered.
    void onBox(std::function<void(QMessageBox*)> action) { m_onBox = std::move(action); }

    const QList<Box>& boxes() const { return m_boxes; }
    void clear() { m_boxes.clear(); }
    QStringList texts() const
    {
        QStringList out;
        for (const Box& box : m_boxes)
            out << box.text;
        return out;
    }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_answered)
            return;
        m_answered = box;
        Box seen{box->windowTitle(), box->text(), box->icon(), {}, {}};
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        m_boxes << seen;
        if (m_onBox)
            m_onBox(box);

        QAbstractButton* target = box->defaultButton();
        if (!m_answers.empty()) {
            const QString wanted = m_answers.front();
            m_answers.pop_front();
            target = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == wanted)
                    target = button;
            }
            if (!target)
                ADD_FAILURE() << "no button " << wanted.toStdString() << " in the box " << seen.text.toStdString();
        }
        if (!target)
            target = box->buttons().value(0);
        QTest::mouseClick(target, Qt::LeftButton);
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_answered;
    std::deque<QString> m_answers;
    std::function<void(QMessageBox*)> m_onBox;
    QList<Box> m_boxes;
};
