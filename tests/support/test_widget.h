#pragma once

#include "app/widget_factory.h"
#include "widgets/base/base_widget.h"

// A plain widget type for framework tests, registered as "testwidget"; the tool variant
// ("testtool") is a one-per-template tool widget.
class TestWidget : public BaseWidget {
    Q_OBJECT
public:
    explicit TestWidget(const WidgetInit& init) : BaseWidget(init) {}
    Record get_widget_data() override {
        Record r = BaseWidget::get_widget_data();
        r["type"] = "testwidget";
        return r;
    }
};

class TestToolWidget : public BaseWidget {
    Q_OBJECT
public:
    explicit TestToolWidget(const WidgetInit& init) : BaseWidget(init) {}
    Record get_widget_data() override {
        Record r = BaseWidget::get_widget_data();
        r["type"] = "testtool";
        return r;
    }
};

void register_test_widget_types();
