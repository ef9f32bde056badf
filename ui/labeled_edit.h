// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>

class QLabel;

// A single-line edit with a caption above it that is enabled and disabled
// together with the edit.
class LabeledEdit : public QLineEdit {
public:
    LabeledEdit(const QString &caption, QWidget *parent);
    QLabel *editLabel() const { return m_label; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_label;
};
