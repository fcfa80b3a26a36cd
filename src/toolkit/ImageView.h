#pragma once

#include "core/Picture.h"

#include <QImage>
#include <QWidget>

// The image view: holds one picture (or none) and draws it from its top-left corner at the size that
// scaledPictureSize gives, cut at its edges. Where the picture does not cover it, the view is transparent.
class ImageView : public QWidget {
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);

    [[nodiscard]] const Picture& picture() const { return m_picture; }
    [[nodiscard]] bool hasPicture() const { return !m_picture.isNull(); }
    void setPicture(const Picture& picture);
    void clear();

    [[nodiscard]] bool proportional() const { return m_proportional; }
    void setProportional(bool on);
    [[nodiscard]] bool stretch() const { return m_stretch; }
    void setStretch(bool on);
    [[nodiscard]] bool center() const { return m_center; }
    void setCenter(bool on);

    // Where the picture is drawn, in the view's coordinates; empty without a picture.
    [[nodiscard]] QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setFlag(bool& flag, bool on);

    Picture m_picture;
    bool m_proportional = true;
    bool m_stretch = false;
    bool m_center = false;
    // The picture scaled for the last paint: a large photo is scaled once, not on every repaint.
    QImage m_scaled;
};
