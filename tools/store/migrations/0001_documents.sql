-- The chain's documents: each document a till's norvex serve printed, stored once under the
-- register's serial number, its shift and its document number, with its lines, its payments and
-- a report's counters beside it. The big tables are partitioned by the month of the till's own
-- date of the document (`day`); a unique key on a partitioned table must hold the partition key,
-- so the key that makes each document unique lives in document_keys, which is small and whole.
-- Tills write only through norvex.put_documents and norvex.till_contact, which run as the
-- schema's owner: a till's role may add documents but never change or remove one.

CREATE TABLE norvex.document_keys (
    serial_number   text        NOT NULL,
    shift           integer     NOT NULL,
    document_number integer     NOT NULL,
    day             date        NOT NULL,   -- where its rows are
    digest          bytea       NOT NULL,   -- SHA-256 of the document as first stored
    received_at     timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (serial_number, shift, document_number)
);

CREATE TABLE norvex.documents (
    serial_number   text          NOT NULL,
    shift           integer       NOT NULL,
    document_number integer       NOT NULL,
    day             date          NOT NULL,   -- the till's date when it was printed
    printed_at      timestamptz   NOT NULL,
    kind            text          NOT NULL
                    CHECK (kind IN ('receipt', 'cash-in', 'cash-out', 'x-report', 'z-report')),
    shop            text          NOT NULL,
    till            text          NOT NULL,
    register        text          NOT NULL,   -- the service's name for the register
    request_id      text,
    receipt_type    text          CHECK (receipt_type IN ('sale', 'return', 'purchase', 'purchase-return')),
    receipt_number  integer,
    total           numeric(12,2),
    change          numeric(12,2),
    amount          numeric(12,2),            -- a cash move's
    comment         text,
    body            jsonb         NOT NULL,   -- the document as the till sent it
    received_at     timestamptz   NOT NULL DEFAULT now(),
    PRIMARY KEY (serial_number, shift, document_number, day),
    CHECK (kind <> 'receipt' OR (receipt_type IS NOT NULL AND total IS NOT NULL AND change IS NOT NULL)),
    CHECK (kind NOT IN ('cash-in', 'cash-out') OR amount IS NOT NULL)
) PARTITION BY RANGE (day);
CREATE INDEX documents_shop_day ON norvex.documents (shop, day);
CREATE INDEX documents_day ON norvex.documents (day);
CREATE INDEX documents_request ON norvex.documents (request_id);

CREATE TABLE norvex.lines (
    serial_number   text          NOT NULL,
    shift           integer       NOT NULL,
    document_number integer       NOT NULL,
    day             date          NOT NULL,
    line            smallint      NOT NULL,   -- from 1, in the receipt's order
    name            text          NOT NULL,
    price           numeric(12,2) NOT NULL,
    quantity        numeric(13,3) NOT NULL,
    amount          numeric(12,2) NOT NULL,   -- as the register registered it
    PRIMARY KEY (serial_number, shift, document_number, day, line)
) PARTITION BY RANGE (day);
CREATE INDEX lines_name_day ON norvex.lines (name, day);

CREATE TABLE norvex.payments (
    serial_number   text          NOT NULL,
    shift           integer       NOT NULL,
    document_number integer       NOT NULL,
    day             date          NOT NULL,
    payment         smallint      NOT NULL,   -- from 1, in the receipt's order
    payment_type    smallint      NOT NULL,   -- the library's: 0 cash, 1 credit, 3 card
    kind            text          NOT NULL,   -- cash, credit, card
    amount          numeric(12,2) NOT NULL,   -- as tendered: cash may exceed what was due (change)
    PRIMARY KEY (serial_number, shift, document_number, day, payment)
) PARTITION BY RANGE (day);

-- The register's counters of the shift, read just before an X or Z report printed.
CREATE TABLE norvex.reports (
    serial_number    text          NOT NULL,
    shift            integer       NOT NULL,
    document_number  integer       NOT NULL,
    day              date          NOT NULL,
    kind             text          NOT NULL CHECK (kind IN ('x', 'z')),
    sales            numeric(16,2) NOT NULL,
    sale_returns     numeric(16,2) NOT NULL,
    purchases        numeric(16,2) NOT NULL,
    purchase_returns numeric(16,2) NOT NULL,
    cash_in          numeric(16,2) NOT NULL,
    cash_out         numeric(16,2) NOT NULL,
    cash_in_drawer   numeric(16,2) NOT NULL,
    PRIMARY KEY (serial_number, shift, document_number, day)
) PARTITION BY RANGE (day);

-- The same counters by payment type (what was paid less the change).
CREATE TABLE norvex.report_payments (
    serial_number    text          NOT NULL,
    shift            integer       NOT NULL,
    document_number  integer       NOT NULL,
    day              date          NOT NULL,
    payment_type     smallint      NOT NULL,
    kind             text          NOT NULL,
    sales            numeric(16,2) NOT NULL,
    sale_returns     numeric(16,2) NOT NULL,
    purchases        numeric(16,2) NOT NULL,
    purchase_returns numeric(16,2) NOT NULL,
    PRIMARY KEY (serial_number, shift, document_number, day, payment_type)
) PARTITION BY RANGE (day);

-- Documents that could not take their place: one that differs from the document already stored
-- under its key (never overwritten), or one that cannot be read. Each version once.
CREATE TABLE norvex.documents_aside (
    id              bigserial   PRIMARY KEY,
    serial_number   text,
    shift           integer,
    document_number integer,
    reason          text        NOT NULL,
    shop            text,
    till            text,
    register        text,
    body            jsonb       NOT NULL,
    digest          bytea       NOT NULL,
    received_at     timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX documents_aside_once ON norvex.documents_aside
    (coalesce(serial_number, ''), coalesce(shift, -1), coalesce(document_number, -1), digest);

-- Each till's register as its sender last told it: how far behind its outbox is.
CREATE TABLE norvex.tills (
    shop           text        NOT NULL,
    till           text        NOT NULL,
    register       text        NOT NULL,
    serial_number  text,
    last_contact   timestamptz NOT NULL,
    backlog        integer     NOT NULL,   -- documents printed and not yet here
    oldest_unsent  timestamptz,            -- when the oldest of them was printed
    last_sent      timestamptz,            -- when a document of it last arrived
    version        text,                   -- of its norvex
    PRIMARY KEY (shop, till, register)
);

-- The month's partitions of every partitioned table, made where missing.
CREATE FUNCTION norvex.ensure_month(d date) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    first date := date_trunc('month', d)::date;
    suffix text := to_char(date_trunc('month', d), '"y"YYYY"m"MM');
    t text;
BEGIN
    IF to_regclass('norvex.report_payments_' || suffix) IS NOT NULL THEN
        RETURN;
    END IF;
    -- One session makes them; another waits and finds them made.
    PERFORM pg_advisory_xact_lock(hashtext('norvex.ensure_month'));
    FOREACH t IN ARRAY ARRAY['documents', 'lines', 'payments', 'reports', 'report_payments'] LOOP
        IF to_regclass('norvex.' || t || '_' || suffix) IS NULL THEN
            EXECUTE format('CREATE TABLE norvex.%I PARTITION OF norvex.%I FOR VALUES FROM (%L) TO (%L)',
                           t || '_' || suffix, t, first, (first + interval '1 month')::date);
        END IF;
    END LOOP;
END $$;

CREATE FUNCTION norvex.ensure_months(first date, last date) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    m date := date_trunc('month', first)::date;
BEGIN
    WHILE m <= last LOOP
        PERFORM norvex.ensure_month(m);
        m := (m + interval '1 month')::date;
    END LOOP;
END $$;

-- The till's date of a document: the date of its printedAt as the till wrote it, in its zone.
CREATE FUNCTION norvex.day_of(printed text) RETURNS date
LANGUAGE sql IMMUTABLE AS $$ SELECT substring(printed FROM 1 FOR 10)::date $$;

-- Stores one document: 'stored'; 'duplicate' when the same document is stored under its key
-- already; 'aside' when another one is, or when it cannot be read. Raises when its month has no
-- partition yet (the sender makes them first with ensure_months) or the database fails.
CREATE FUNCTION norvex.put_document(doc jsonb) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    v_digest bytea := sha256(convert_to(doc::text, 'UTF8'));
    v_serial text := doc->>'serialNumber';
    v_shift integer;
    v_number integer;
    v_day date;
    v_at timestamptz;
    v_stored bytea;
    why text;
BEGIN
    BEGIN
        v_shift := (doc->>'shift')::integer;
        v_number := (doc->>'documentNumber')::integer;
        v_day := norvex.day_of(doc->>'printedAt');
        v_at := (doc->>'printedAt')::timestamptz;
    EXCEPTION WHEN data_exception THEN
        why := 'cannot be read: ' || SQLERRM;
    END;
    IF why IS NULL AND (v_serial IS NULL OR v_shift IS NULL OR v_number IS NULL OR v_day IS NULL) THEN
        why := 'incomplete: no ' || CASE WHEN v_serial IS NULL THEN 'serial number'
                                         WHEN v_shift IS NULL THEN 'shift'
                                         WHEN v_number IS NULL THEN 'document number'
                                         ELSE 'time it was printed' END;
    END IF;
    IF why IS NULL THEN
        IF to_regclass('norvex.documents_' || to_char(v_day, '"y"YYYY"m"MM')) IS NULL THEN
            RAISE EXCEPTION 'no partition for %: call norvex.ensure_months first', v_day USING ERRCODE = 'NVX01';
        END IF;
        INSERT INTO norvex.document_keys (serial_number, shift, document_number, day, digest)
        VALUES (v_serial, v_shift, v_number, v_day, v_digest)
        ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            SELECT k.digest INTO v_stored FROM norvex.document_keys k
             WHERE k.serial_number = v_serial AND k.shift = v_shift AND k.document_number = v_number;
            IF v_stored = v_digest THEN
                RETURN 'duplicate';
            END IF;
            why := 'differs from the document stored under its key';
        ELSE
            BEGIN
                PERFORM norvex.insert_rows(doc, v_serial, v_shift, v_number, v_day, v_at);
                RETURN 'stored';
            EXCEPTION WHEN data_exception OR not_null_violation OR check_violation THEN
                why := 'cannot be stored: ' || SQLERRM;
            END;
            -- Its key goes with its rows: a document that could not be stored holds no key.
            DELETE FROM norvex.document_keys k
             WHERE k.serial_number = v_serial AND k.shift = v_shift AND k.document_number = v_number;
        END IF;
    END IF;
    INSERT INTO norvex.documents_aside (serial_number, shift, document_number, reason, shop, till, register, body, digest)
    VALUES (v_serial, v_shift, v_number, why, doc->>'shop', doc->>'till', doc->>'register', doc, v_digest)
    ON CONFLICT DO NOTHING;
    RETURN 'aside';
END $$;

CREATE FUNCTION norvex.insert_rows(doc jsonb, serial text, shift_no integer, number integer, d date,
                                   at timestamptz) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    k text := doc->>'kind';
    c jsonb := doc->'counters';
BEGIN
    INSERT INTO norvex.documents (serial_number, shift, document_number, day, printed_at, kind, shop, till, register,
                                  request_id, receipt_type, receipt_number, total, change, amount, comment, body)
    VALUES (serial, shift_no, number, d, at, k, doc->>'shop', doc->>'till', doc->>'register', doc->>'requestId',
            doc->>'receiptType', (doc->>'receiptNumber')::integer, (doc->>'total')::numeric,
            (doc->>'change')::numeric, (doc->>'amount')::numeric, doc->>'comment', doc);
    INSERT INTO norvex.lines (serial_number, shift, document_number, day, line, name, price, quantity, amount)
    SELECT serial, shift_no, number, d, l.n, l.v->>'name', (l.v->>'price')::numeric, (l.v->>'quantity')::numeric,
           (l.v->>'amount')::numeric
      FROM jsonb_array_elements(coalesce(doc->'lines', '[]')) WITH ORDINALITY AS l(v, n);
    INSERT INTO norvex.payments (serial_number, shift, document_number, day, payment, payment_type, kind, amount)
    SELECT serial, shift_no, number, d, p.n, (p.v->>'type')::smallint, p.v->>'kind', (p.v->>'amount')::numeric
      FROM jsonb_array_elements(coalesce(doc->'payments', '[]')) WITH ORDINALITY AS p(v, n);
    IF k IN ('x-report', 'z-report') THEN
        INSERT INTO norvex.reports (serial_number, shift, document_number, day, kind, sales, sale_returns, purchases,
                                    purchase_returns, cash_in, cash_out, cash_in_drawer)
        VALUES (serial, shift_no, number, d, left(k, 1), (c->>'sales')::numeric, (c->>'saleReturns')::numeric,
                (c->>'purchases')::numeric, (c->>'purchaseReturns')::numeric, (c->>'cashIn')::numeric,
                (c->>'cashOut')::numeric, (c->>'cashInDrawer')::numeric);
        INSERT INTO norvex.report_payments (serial_number, shift, document_number, day, payment_type, kind, sales,
                                            sale_returns, purchases, purchase_returns)
        SELECT serial, shift_no, number, d, (t->>'type')::smallint, t->>'kind', (t->>'sales')::numeric,
               (t->>'saleReturns')::numeric, (t->>'purchases')::numeric, (t->>'purchaseReturns')::numeric
          FROM jsonb_array_elements(coalesce(c->'byPaymentType', '[]')) AS t;
    END IF;
END $$;

-- A batch from a till's outbox, [{"seq": N, "document": {...}}, ...]: each document's outcome.
CREATE FUNCTION norvex.put_documents(batch jsonb) RETURNS TABLE (seq bigint, outcome text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    e jsonb;
BEGIN
    FOR e IN SELECT value FROM jsonb_array_elements(batch) LOOP
        seq := (e->>'seq')::bigint;
        outcome := norvex.put_document(e->'document');
        RETURN NEXT;
    END LOOP;
END $$;

CREATE FUNCTION norvex.till_contact(p_shop text, p_till text, p_register text, p_serial_number text,
                                    p_backlog integer, p_oldest_unsent timestamptz, p_last_sent timestamptz,
                                    p_version text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    INSERT INTO norvex.tills AS t (shop, till, register, serial_number, last_contact, backlog, oldest_unsent, last_sent,
                                   version)
    VALUES (p_shop, p_till, p_register, p_serial_number, now(), p_backlog, p_oldest_unsent, p_last_sent, p_version)
    ON CONFLICT (shop, till, register) DO UPDATE
       SET serial_number = coalesce(excluded.serial_number, t.serial_number), last_contact = excluded.last_contact,
           backlog = excluded.backlog, oldest_unsent = excluded.oldest_unsent,
           last_sent = coalesce(excluded.last_sent, t.last_sent), version = excluded.version
$$;

-- Sales per shop and register per day, by the till's own date.
CREATE VIEW norvex.daily_sales AS
SELECT shop, till, register, serial_number, day,
       count(*) FILTER (WHERE kind = 'receipt') AS receipts,
       coalesce(sum(total) FILTER (WHERE receipt_type = 'sale'), 0) AS sales,
       coalesce(sum(total) FILTER (WHERE receipt_type = 'return'), 0) AS sale_returns,
       coalesce(sum(total) FILTER (WHERE receipt_type = 'purchase'), 0) AS purchases,
       coalesce(sum(total) FILTER (WHERE receipt_type = 'purchase-return'), 0) AS purchase_returns,
       coalesce(sum(total) FILTER (WHERE receipt_type = 'sale'), 0)
           - coalesce(sum(total) FILTER (WHERE receipt_type = 'return'), 0) AS net_sales,
       coalesce(sum(amount) FILTER (WHERE kind = 'cash-in'), 0) AS cash_in,
       coalesce(sum(amount) FILTER (WHERE kind = 'cash-out'), 0) AS cash_out
  FROM norvex.documents
 GROUP BY shop, till, register, serial_number, day;

-- Each shift's documents summed beside the counters its Z report read (before it printed). A
-- shift without a Z report is still open (or its report has not arrived): closed is false.
CREATE VIEW norvex.shift_totals AS
WITH docs AS (
    SELECT serial_number, shift, count(*) AS documents,
           coalesce(sum(total) FILTER (WHERE receipt_type = 'sale'), 0) AS sales,
           coalesce(sum(total) FILTER (WHERE receipt_type = 'return'), 0) AS sale_returns,
           coalesce(sum(total) FILTER (WHERE receipt_type = 'purchase'), 0) AS purchases,
           coalesce(sum(total) FILTER (WHERE receipt_type = 'purchase-return'), 0) AS purchase_returns,
           coalesce(sum(amount) FILTER (WHERE kind = 'cash-in'), 0) AS cash_in,
           coalesce(sum(amount) FILTER (WHERE kind = 'cash-out'), 0) AS cash_out
      FROM norvex.documents
     WHERE kind IN ('receipt', 'cash-in', 'cash-out')
     GROUP BY serial_number, shift),
z AS (
    SELECT r.*, d.shop, d.till, d.register, d.printed_at
      FROM norvex.reports r
      JOIN norvex.documents d USING (serial_number, shift, document_number, day)
     WHERE r.kind = 'z')
SELECT serial_number, shift, z.shop, z.till, z.register, z.document_number AS z_document, z.day AS z_day,
       z.printed_at AS z_printed_at, z.document_number IS NOT NULL AS closed,
       coalesce(docs.documents, 0) AS documents,
       coalesce(docs.sales, 0) AS sales, z.sales AS z_sales,
       coalesce(docs.sale_returns, 0) AS sale_returns, z.sale_returns AS z_sale_returns,
       coalesce(docs.purchases, 0) AS purchases, z.purchases AS z_purchases,
       coalesce(docs.purchase_returns, 0) AS purchase_returns, z.purchase_returns AS z_purchase_returns,
       coalesce(docs.cash_in, 0) AS cash_in, z.cash_in AS z_cash_in,
       coalesce(docs.cash_out, 0) AS cash_out, z.cash_out AS z_cash_out
  FROM docs FULL JOIN z USING (serial_number, shift);

-- Reconciliation. Each figure of a closed shift (Z report on or after since) where the shift's
-- documents do not add up to the counters its Z report read: by operation, the cash moves, and
-- each operation by payment type (what was paid less the change).
CREATE FUNCTION norvex.check_shifts(since date) RETURNS TABLE (
    serial_number text, shift integer, z_document integer, z_day date, shop text, till text, register text,
    figure text, counted numeric, documented numeric)
LANGUAGE sql STABLE AS $$
WITH z AS (
    SELECT t.* FROM norvex.shift_totals t WHERE t.closed AND t.z_day >= since),
figures AS (
    SELECT z.serial_number, z.shift, z.z_document, z.z_day, z.shop, z.till, z.register, f.figure, f.counted, f.documented
      FROM z, LATERAL (VALUES ('sales', z.z_sales, z.sales), ('sale_returns', z.z_sale_returns, z.sale_returns),
                              ('purchases', z.z_purchases, z.purchases),
                              ('purchase_returns', z.z_purchase_returns, z.purchase_returns),
                              ('cash_in', z.z_cash_in, z.cash_in), ('cash_out', z.z_cash_out, z.cash_out))
                   AS f(figure, counted, documented)),
paid AS (
    -- What the receipts' payments of a type brought in: as tendered, and the change less in cash.
    SELECT d.serial_number, d.shift, d.receipt_type, p.payment_type, p.amount
      FROM norvex.documents d
      JOIN norvex.payments p USING (serial_number, shift, document_number, day)
     WHERE (d.serial_number, d.shift) IN (SELECT z.serial_number, z.shift FROM z)
    UNION ALL
    SELECT d.serial_number, d.shift, d.receipt_type, 0, -d.change
      FROM norvex.documents d
     WHERE d.kind = 'receipt' AND (d.serial_number, d.shift) IN (SELECT z.serial_number, z.shift FROM z)),
by_type AS (
    SELECT z.serial_number, z.shift, z.z_document, z.z_day, z.shop, z.till, z.register,
           f.operation || '/' || rp.kind AS figure, f.counted,
           coalesce((SELECT sum(paid.amount) FROM paid
                      WHERE paid.serial_number = z.serial_number AND paid.shift = z.shift
                        AND paid.receipt_type = f.receipt_type AND paid.payment_type = rp.payment_type), 0) AS documented
      FROM z
      JOIN norvex.report_payments rp
        ON rp.serial_number = z.serial_number AND rp.shift = z.shift AND rp.document_number = z.z_document
       AND rp.day = z.z_day,
           LATERAL (VALUES ('sales', 'sale', rp.sales), ('sale_returns', 'return', rp.sale_returns),
                           ('purchases', 'purchase', rp.purchases),
                           ('purchase_returns', 'purchase-return', rp.purchase_returns))
                AS f(operation, receipt_type, counted))
SELECT * FROM (SELECT * FROM figures UNION ALL SELECT * FROM by_type) a
 WHERE a.counted IS DISTINCT FROM a.documented
 ORDER BY a.z_day, a.serial_number, a.shift, a.figure
$$;

-- Every gap in a register's document numbers among its documents of since or later: the numbers
-- between two documents that follow each other (by shift, then number) and are not consecutive.
-- The numbers are the register's last 16 bits; they wrap from 65535 to 0.
CREATE FUNCTION norvex.check_gaps(since date) RETURNS TABLE (
    serial_number text, after_shift integer, after_document integer, before_shift integer, before_document integer,
    missing integer, shop text, till text, register text, day date)
LANGUAGE sql STABLE AS $$
WITH d AS (
    SELECT x.serial_number, x.shift, x.document_number, x.shop, x.till, x.register, x.day,
           -- A shift whose numbers wrapped counts its low numbers after its high ones.
           x.document_number + CASE WHEN max(x.document_number) OVER s - min(x.document_number) OVER s > 32768
                                         AND x.document_number < 32768 THEN 65536 ELSE 0 END AS place
      FROM norvex.documents x
     WHERE x.day >= since
    WINDOW s AS (PARTITION BY x.serial_number, x.shift)),
n AS (
    SELECT d.*, lag(d.shift) OVER w AS prev_shift, lag(d.document_number) OVER w AS prev_number
      FROM d
    WINDOW w AS (PARTITION BY d.serial_number ORDER BY d.shift, d.place))
SELECT n.serial_number, n.prev_shift, n.prev_number, n.shift, n.document_number,
       ((n.document_number - n.prev_number + 65536) % 65536) - 1, n.shop, n.till, n.register, n.day
  FROM n
 WHERE n.prev_number IS NOT NULL AND (n.document_number - n.prev_number + 65536) % 65536 <> 1
 ORDER BY n.serial_number, n.shift, n.place
$$;

-- Tills whose outbox holds a document printed more than a day ago, or that have not been heard
-- from for a day (their outbox may hold documents the chain does not know of).
CREATE VIEW norvex.tills_behind AS
SELECT t.*,
       CASE WHEN t.oldest_unsent < now() - interval '1 day' THEN 'outbox'
            ELSE 'silent' END AS reason
  FROM norvex.tills t
 WHERE t.oldest_unsent < now() - interval '1 day' OR t.last_contact < now() - interval '1 day';

-- The roles granted with norvex store migrate --grant-till and --grant-read, granted again after
-- every migration so that what a later one adds is theirs too.
CREATE TABLE norvex.grants (
    role name NOT NULL,
    kind text NOT NULL CHECK (kind IN ('till', 'read')),
    PRIMARY KEY (role, kind)
);

-- A till's role may only add documents and say how far it is, through the functions above.
CREATE FUNCTION norvex.grant_till(r name) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE format('GRANT USAGE ON SCHEMA norvex TO %I', r);
    EXECUTE format('GRANT SELECT ON norvex.schema_versions TO %I', r);
    EXECUTE format('GRANT EXECUTE ON FUNCTION norvex.put_documents(jsonb), norvex.ensure_months(date, date), '
                   'norvex.till_contact(text, text, text, text, integer, timestamptz, timestamptz, text) TO %I', r);
    INSERT INTO norvex.grants VALUES (r, 'till') ON CONFLICT DO NOTHING;
END $$;

-- The head office's role reads everything and runs the reconciliation, and changes nothing.
CREATE FUNCTION norvex.grant_read(r name) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE format('GRANT USAGE ON SCHEMA norvex TO %I', r);
    EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA norvex TO %I', r);
    EXECUTE format('GRANT EXECUTE ON FUNCTION norvex.check_shifts(date), norvex.check_gaps(date) TO %I', r);
    INSERT INTO norvex.grants VALUES (r, 'read') ON CONFLICT DO NOTHING;
END $$;

CREATE FUNCTION norvex.regrant() RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    g record;
BEGIN
    FOR g IN SELECT * FROM norvex.grants LOOP
        IF g.kind = 'till' THEN
            PERFORM norvex.grant_till(g.role);
        ELSE
            PERFORM norvex.grant_read(g.role);
        END IF;
    END LOOP;
END $$;

-- Nothing runs as the owner for anyone not granted it.
REVOKE ALL ON FUNCTION norvex.ensure_month(date), norvex.ensure_months(date, date), norvex.put_document(jsonb),
    norvex.insert_rows(jsonb, text, integer, integer, date, timestamptz), norvex.put_documents(jsonb),
    norvex.till_contact(text, text, text, text, integer, timestamptz, timestamptz, text),
    norvex.check_shifts(date), norvex.check_gaps(date), norvex.grant_till(name), norvex.grant_read(name),
    norvex.regrant() FROM PUBLIC;
