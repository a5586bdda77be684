#pragma once
// A button drawn as a link. A click opens no address: it reaches the owner as an
// ordinary button click, and the owner decides what happens.
#include <QPushButton>

class CLinkButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CLinkButton(const QString& text = {}, QWidget* parent = nullptr);
};
